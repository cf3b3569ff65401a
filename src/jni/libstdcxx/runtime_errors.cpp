// libstdc++'s error paths, for the POSIX libraries built with libstdc++,
// which carry the C++ runtime inside them (cmake/posix.cmake). These are the procedures the
// standard containers call on an impossible size or a failed allocation;
// libstdc++'s own ones build exception objects whose strings need glibc
// symbols far newer than the oldest glibc the libraries run on. The library
// has no exceptions, so a throw would end the process anyway: here it ends at
// once. The set is the one libstdc++ keeps in one object, so none of that
// object is linked.
#include <bits/functexcept.h>
#include <cstdlib>

namespace std {

void __throw_bad_exception() { abort(); }
void __throw_bad_alloc() { abort(); }
void __throw_bad_array_new_length() { abort(); }
void __throw_bad_cast() { abort(); }
void __throw_bad_typeid() { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_domain_error(const char*) { abort(); }
void __throw_invalid_argument(const char*) { abort(); }
void __throw_length_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_runtime_error(const char*) { abort(); }
void __throw_range_error(const char*) { abort(); }
void __throw_overflow_error(const char*) { abort(); }
void __throw_underflow_error(const char*) { abort(); }

}  // namespace std
