package monitor1;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.lang.ref.WeakReference;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;

/**
 * A host that loads WindowsUSB in a class loader of its own (an application server's deployment),
 * scans and drops the loader without closeUSB or freeList: once the JVM collects the loader it
 * unloads the library, and the library closes what the host left open. The simulated library's
 * trace (HIDUPS_SIMULATION_TRACE) tells what it opened and closed.
 */
class LibraryUnloadTest {
    private static final long UNLOAD_BOUND_NS = 30_000_000_000L;
    private static final long GC_PAUSE_MS = 20;

    @Test
    void droppedLoaderLeavesNothingOpen() throws Exception {
        Path trace = Paths.get(System.getenv("HIDUPS_SIMULATION_TRACE"));
        // The simulator appends: begin from an empty trace, before the first platform call.
        Files.write(trace, new byte[0]);
        WeakReference<ClassLoader> loader = scanInOwnLoader();
        assertEquals(4, ThreadedCallsTest.openInTrace(trace).size(), "two channels of a device and an event each");

        // The JVM unloads a library when a collection finds its loader gone.
        long deadline = System.nanoTime() + UNLOAD_BOUND_NS;
        while ((loader.get() != null || !ThreadedCallsTest.openInTrace(trace).isEmpty())
                && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(GC_PAUSE_MS);
        }
        assertNull(loader.get(), "the loader was collected");
        assertEquals(Set.of(), ThreadedCallsTest.openInTrace(trace));
    }

    /** Scans through a WindowsUSB of a loader of its own, which is then dropped. */
    private static WeakReference<ClassLoader> scanInOwnLoader() throws Exception {
        URL classes = LibraryUnloadTest.class.getProtectionDomain().getCodeSource().getLocation();
        try (URLClassLoader loader = new URLClassLoader(new URL[] {classes}, ClassLoader.getPlatformClassLoader())) {
            Method findAllUSB = Class.forName("monitor1.WindowsUSB", true, loader).getMethod("findAllUSB");
            assertEquals(2, ((List<?>) findAllUSB.invoke(null)).size());
            return new WeakReference<>(loader);
        }
    }
}
