package monitor1;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** Hostile text and stale handles on a machine without units. */
class HostileEmptyMachineTest {
    private static final String[] TEXTS = {
        "A".repeat(1 << 20), "\u00e9\u20ac\ud83d\ude00\u0000\r", "\u00e9".repeat(1 << 20), "", null,
    };
    private static final int[] LENGTHS = {Integer.MIN_VALUE, -1, 0, 1, 199, 200, Integer.MAX_VALUE};

    @AfterEach
    void release() {
        WindowsUSB.freeList();
    }

    @Test
    void hostileTextWithoutTableAndOnAnEmptyTable() {
        WindowsUSB.freeList();
        for (String text : TEXTS) assertEquals("", WindowsUSB.OrderUPS(text, 47, 0L));
        WindowsUSB.findAllUSB();
        long slot = WindowsUSB.getHandleByIndex(0);
        for (String text : TEXTS) {
            for (int length : LENGTHS) assertEquals("", WindowsUSB.OrderUPS(text, length, slot));
            assertEquals(0, WindowsUSB.findUSBDevices(text, 0x5161, 0x0665, 0));
            assertEquals("", WindowsUSB.getSeviralNumByIndex(0));
        }
    }

    @Test
    void staleHandlesAfterARescanStillReturn() {
        WindowsUSB.findAllUSB();
        long[] stale = new long[32];
        for (int index = 0; index < stale.length; index++) stale[index] = WindowsUSB.getHandleByIndex(index);
        WindowsUSB.findAllUSB();
        for (long handle : stale) {
            assertNotNull(WindowsUSB.OrderUPS("Q1\r", 47, handle));
            WindowsUSB.closeUSB(handle);
        }
    }
}
