#!/bin/sh
# Runs one JUnit class on a JVM with checked JNI; any JNI warning fails it.
# usage: run-junit.sh JAVA CLASSES_DIR LIBRARY_DIR TEST_CLASS
set -u
java=$1 classes=$2 libdir=$3 class=$4
jar=/usr/share/java/junit-platform-console-standalone.jar
log=$(mktemp)
"$java" -Xcheck:jni -Djava.library.path="$libdir" -jar "$jar" \
  --class-path "$classes" --select-class "$class" --disable-banner --details=summary >"$log" 2>&1
status=$?
cat "$log"
if grep -q -E "WARNING in native method|FATAL ERROR in native method" "$log"; then
  echo "FAIL: the JVM reported a JNI problem"; status=1
fi
rm -f "$log"
exit $status
