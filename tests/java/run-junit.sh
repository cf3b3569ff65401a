#!/bin/sh
# Runs one JUnit class on a JVM with checked JNI; any JNI warning fails it.
# usage: run-junit.sh JAVA JUNIT_JAR CLASSES_DIR LIBRARY_DIR TEST_CLASS
set -u
java=$1 jar=$2 classes=$3 libdir=$4 class=$5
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
