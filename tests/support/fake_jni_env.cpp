/*
 * Plays the Java side of JNI calls in plain C++: objects live in one container, and an entry's
 * address serves as its jobject. One static function table sends the handled calls to the
 * functions here and fills the remaining slots with a function that ends the process. Native code
 * looks up a class and its constructor, makes objects and adds Longs to a list; the test then
 * reads the result through fakeListValues or fakeStringText. The objects, the borrowed string
 * bytes and the misuse count are shared by all threads under one lock.
 */
#include "fake_jni_env.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <utility>

namespace {

enum class Kind { CLASS, LIST, LONG, STRING };

struct FakeObject {
    Kind kind;
    // DeleteLocalRef sets this instead of freeing the entry, so a later use of the reference is
    // recognised, and the test can still read the object.
    bool deleted;
    // Tells strings made by the native methods from those the test passed in through fakeString;
    // fakeStringText gives the text of the former only.
    bool madeByNewStringUtf;
    std::string text;  // a class's name or a string's bytes
    // A list keeps the values of its Longs, copied when they are added, so deleting a Long's
    // reference afterwards leaves the list as it was.
    std::vector<jlong> items;
    jlong value;
};

struct FakeMethod {
    const char* className;
    const char* name;
    const char* signature;
};

constexpr const char* LIST_CLASS = "java/util/ArrayList";
constexpr const char* LONG_CLASS = "java/lang/Long";
const FakeMethod LIST_INIT{LIST_CLASS, "<init>", "()V"};
const FakeMethod LIST_ADD{LIST_CLASS, "add", "(Ljava/lang/Object;)Z"};
const FakeMethod LONG_INIT{LONG_CLASS, "<init>", "(J)V"};
// The address of each entry is its jmethodID, so methods are told apart by pointer and not by name
// once looked up.
const FakeMethod* const METHODS[] = {&LIST_INIT, &LIST_ADD, &LONG_INIT};

// A deque keeps every object at one address, so a jobject can be its address.
std::deque<FakeObject> objects;
// A list: giving back one string's bytes moves no other's.
std::list<std::pair<jstring, std::string>> openUtfChars;
int misuses = 0;

// Native methods may be called from several threads, as the JVM allows, so
// each entry takes a spin lock: the Windows runtime of the tests has no
// std::mutex.
std::atomic_flag busy = ATOMIC_FLAG_INIT;

// Not reentrant: a holder that calls another function taking it spins for ever. So newObject and
// callBooleanMethod leave the locking to their V forms, and misuse, remember, find and live rely
// on their caller to hold it.
struct Guard {
    Guard() {
        while (busy.test_and_set(std::memory_order_acquire)) {}
    }
    ~Guard() { busy.clear(std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

void misuse(const char* what) {
    std::printf("FAIL JNI misuse: %s\n", what);
    ++misuses;
}

// Entries are never erased, so an address is not reused and an old reference cannot come to name a
// newer object.
jobject remember(FakeObject object) {
    objects.push_back(std::move(object));
    return reinterpret_cast<jobject>(&objects.back());
}

// The object a reference names, deleted or not; null for a reference the
// fake never handed out. Searched from the newest: the methods look up what
// was made just before, so a long run of calls does not slow down with every
// object it made.
FakeObject* find(jobject reference) {
    for (auto object = objects.rbegin(); object != objects.rend(); ++object) {
        // The reference is only compared, never dereferenced, so a pointer from elsewhere ends in
        // null and not in a bad read.
        if (reinterpret_cast<jobject>(&*object) == reference) return &*object;
    }
    return nullptr;
}

// The live object of this kind that `reference` names, or null (a misuse).
FakeObject* live(jobject reference, Kind kind, const char* what) {
    FakeObject* object = find(reference);
    if (object != nullptr && object->deleted) {
        misuse(what);
        std::printf("  (the reference was deleted before)\n");
        return nullptr;
    }
    if (object == nullptr || object->kind != kind) {
        misuse(what);
        return nullptr;
    }
    return object;
}

const FakeMethod* methodOf(jmethodID id) {
    for (const FakeMethod* method : METHODS) {
        if (reinterpret_cast<jmethodID>(const_cast<FakeMethod*>(method)) == id) return method;
    }
    return nullptr;
}

jclass JNICALL findClass(JNIEnv*, const char* name) {
    const Guard guard;
    if (name == nullptr || (std::strcmp(name, LIST_CLASS) != 0 && std::strcmp(name, LONG_CLASS) != 0)) {
        misuse("FindClass of a class the native methods do not need");
        return nullptr;
    }
    // Each lookup makes a new object, even for the same class, which is why the methods below
    // compare the class's name and not its reference.
    return static_cast<jclass>(remember({Kind::CLASS, false, false, name, {}, 0}));
}

jmethodID JNICALL getMethodId(JNIEnv*, jclass type, const char* name, const char* signature) {
    const Guard guard;
    const FakeObject* owner = live(type, Kind::CLASS, "GetMethodID on something that is not a class");
    if (owner == nullptr || name == nullptr || signature == nullptr) return nullptr;
    for (const FakeMethod* method : METHODS) {
        if (owner->text == method->className && std::strcmp(name, method->name) == 0 &&
            std::strcmp(signature, method->signature) == 0) {
            return reinterpret_cast<jmethodID>(const_cast<FakeMethod*>(method));
        }
    }
    misuse("GetMethodID of an unknown method or signature");
    return nullptr;
}

jobject JNICALL newObjectV(JNIEnv*, jclass type, jmethodID id, va_list arguments) {
    const Guard guard;
    const FakeObject* owner = live(type, Kind::CLASS, "NewObject on something that is not a class");
    const FakeMethod* method = methodOf(id);
    // A class reference that live has already refused is reported again here, so it adds two
    // misuses.
    if (owner == nullptr || method == nullptr || owner->text != method->className ||
        std::strcmp(method->name, "<init>") != 0) {
        misuse("NewObject without a constructor of that class");
        return nullptr;
    }
    // Past the check above, the method is one of the two constructors in METHODS; if it is not the
    // list's, it is Long's, whose signature (J)V promises one jlong to read.
    if (method == &LIST_INIT) return remember({Kind::LIST, false, false, {}, {}, 0});
    // The JNI table's V entries are only reached with a started va_list (newObject above).
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    return remember({Kind::LONG, false, false, {}, {}, va_arg(arguments, jlong)});
}

jobject JNICALL newObject(JNIEnv* env, jclass type, jmethodID id, ...) {
    va_list arguments;
    va_start(arguments, id);
    jobject made = newObjectV(env, type, id, arguments);
    va_end(arguments);
    return made;
}

jboolean JNICALL callBooleanMethodV(JNIEnv*, jobject target, jmethodID id, va_list arguments) {
    const Guard guard;
    FakeObject* list = live(target, Kind::LIST, "CallBooleanMethod on something that is not a list");
    if (list == nullptr || methodOf(id) != &LIST_ADD) {
        misuse("CallBooleanMethod of another method than ArrayList.add");
        return JNI_FALSE;
    }
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): reached only with a started va_list
    const FakeObject* element = live(va_arg(arguments, jobject), Kind::LONG, "ArrayList.add of something not a Long");
    if (element == nullptr) return JNI_FALSE;
    // The value goes in and not the reference, and duplicates stay, in the order they were added.
    list->items.push_back(element->value);
    return JNI_TRUE;
}

jboolean JNICALL callBooleanMethod(JNIEnv* env, jobject target, jmethodID id, ...) {
    va_list arguments;
    va_start(arguments, id);
    const jboolean result = callBooleanMethodV(env, target, id, arguments);
    va_end(arguments);
    return result;
}

const char* JNICALL getStringUtfChars(JNIEnv*, jstring string, jboolean* isCopy) {
    const Guard guard;
    const FakeObject* text = live(string, Kind::STRING, "GetStringUTFChars on something that is not a string");
    if (text == nullptr) return nullptr;
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    // Each call gets its own copy, so a string obtained twice must be released twice. The copy is
    // built inside its list node and stays there, which keeps the returned pointer valid until the
    // release.
    openUtfChars.emplace_back(string, text->text);
    return openUtfChars.back().second.c_str();
}

void JNICALL releaseStringUtfChars(JNIEnv*, jstring string, const char* bytes) {
    const Guard guard;
    for (auto open = openUtfChars.begin(); open != openUtfChars.end(); ++open) {
        // Both must match: the same string may be open several times, and the pointer tells which
        // copy is given back.
        if (open->first == string && open->second.c_str() == bytes) {
            openUtfChars.erase(open);
            return;
        }
    }
    misuse("ReleaseStringUTFChars of bytes not obtained from that string");
}

jstring JNICALL newStringUtf(JNIEnv*, const char* bytes) {
    const Guard guard;
    if (bytes == nullptr) {
        misuse("NewStringUTF of a null pointer");
        return nullptr;
    }
    return static_cast<jstring>(remember({Kind::STRING, false, true, bytes, {}, 0}));
}

jboolean JNICALL exceptionCheck(JNIEnv*) { return JNI_FALSE; }

void JNICALL deleteLocalRef(JNIEnv*, jobject reference) {
    const Guard guard;
    // A null reference is accepted without counting a misuse, as JNI allows.
    if (reference == nullptr) return;
    FakeObject* object = find(reference);
    if (object == nullptr || object->deleted) {
        misuse("DeleteLocalRef of an unknown or already deleted reference");
        return;
    }
    object->deleted = true;
}

// Every slot the native methods have no business calling ends the test at
// once: its real arguments are unknown, so returning could not be safe.
template <std::size_t SLOT>
[[noreturn]] void JNICALL unexpectedCall() {
    std::printf("FAIL unexpected JNI call through function table slot %u\n", static_cast<unsigned>(SLOT));
    // _Exit does not flush the stdio buffers, so without this the FAIL line could be lost.
    std::fflush(stdout);
    std::_Exit(2);
}

using TableEntry = void(JNICALL*)();
// The table is filled as an array of function pointers, which needs its size to be a whole number
// of them.
static_assert(sizeof(JNINativeInterface_) % sizeof(TableEntry) == 0);
constexpr std::size_t TABLE_SLOTS = sizeof(JNINativeInterface_) / sizeof(TableEntry);

// Makes one instance of unexpectedCall for each slot, so that the message can give the slot's
// number: entry 0 prints slot 0, and so on in the table's order.
template <std::size_t... SLOTS>
void fillUnexpected(JNINativeInterface_* table, std::index_sequence<SLOTS...>) {
    const TableEntry entries[] = {&unexpectedCall<SLOTS>...};
    static_assert(sizeof entries == sizeof *table);
    std::memcpy(static_cast<void*>(table), entries, sizeof entries);
}

JNINativeInterface_ makeTable() {
    JNINativeInterface_ table;
    // The fill must come first, since it overwrites the whole table and would wipe out the
    // handlers set below.
    fillUnexpected(&table, std::make_index_sequence<TABLE_SLOTS>());
    table.FindClass = findClass;
    table.GetMethodID = getMethodId;
    table.NewObject = newObject;
    table.NewObjectV = newObjectV;
    table.CallBooleanMethod = callBooleanMethod;
    table.CallBooleanMethodV = callBooleanMethodV;
    table.GetStringUTFChars = getStringUtfChars;
    table.ReleaseStringUTFChars = releaseStringUtfChars;
    table.NewStringUTF = newStringUtf;
    table.ExceptionCheck = exceptionCheck;
    table.DeleteLocalRef = deleteLocalRef;
    return table;
}

// Filled during static initialisation, so another file's static initialiser must not count on it
// being ready.
const JNINativeInterface_ TABLE = makeTable();
JNIEnv ENV{&TABLE};

}  // namespace

JNIEnv* fakeJniEnv() { return &ENV; }

jstring fakeString(const char* text) {
    const Guard guard;
    return static_cast<jstring>(remember({Kind::STRING, false, false, text, {}, 0}));
}

// Uses find and not live: a string already deleted can still be read, and a wrong reference gives
// null without counting a misuse. The pointer stays valid, as entries are neither erased nor their
// text changed.
const char* fakeStringText(jobject string) {
    const Guard guard;
    const FakeObject* object = find(string);
    if (object == nullptr || object->kind != Kind::STRING || !object->madeByNewStringUtf) return nullptr;
    return object->text.c_str();
}

// Leaves `values` untouched when it returns false; otherwise replaces its contents with a copy
// made under the lock.
bool fakeListValues(jobject list, std::vector<jlong>* values) {
    const Guard guard;
    const FakeObject* object = find(list);
    if (object == nullptr || object->kind != Kind::LIST) return false;
    *values = object->items;
    return true;
}

int fakeJniMisuses() {
    const Guard guard;
    return misuses;
}

int fakeOpenUtfChars() {
    const Guard guard;
    return static_cast<int>(openUtfChars.size());
}
