// The library's own line, for `strings libhidups.so | grep '^hidups '`: its
// version, and whether its units are real or simulated, as the Windows DLLs
// say in their version resource; the two libraries share one file name.
// HIDUPS_LIBRARY_IDENT comes from the build (cmake/posix.cmake). Nothing reads
// it, so it is kept by hand against the linker's dropping of unused sections;
// being static, it adds no name to the library's exports.
[[gnu::used, gnu::retain]] static constexpr char LIBRARY_IDENT[] = HIDUPS_LIBRARY_IDENT;
