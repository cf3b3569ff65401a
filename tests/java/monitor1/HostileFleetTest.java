package monitor1;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.Random;
import java.util.Set;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Hostile calls on the simulated units of HostileFleetTest.fleet: each call returns, and afterwards
 * the units still answer as they should and the slots hold what the scan put there.
 */
class HostileFleetTest {
    private static final String STATUS = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";
    private static final int[] BAD_INDEXES = {-1, 32, Integer.MIN_VALUE, Integer.MAX_VALUE};
    private static final int SLOTS = 32;

    @AfterEach
    void closeEverything() {
        for (int index = 0; index < SLOTS; index++) WindowsUSB.closeUSB(WindowsUSB.getHandleByIndex(index));
        WindowsUSB.freeList();
    }

    private static void assertFleetIntact(ArrayList<Long> units) {
        assertEquals(4, units.size());
        String[] serials = {"GASV0001", "GASV\u00e9", "", "GASV0004"};
        for (int index = 0; index < serials.length; index++) {
            assertEquals(serials[index], WindowsUSB.getSeviralNumByIndex(index));
            assertEquals(units.get(index).longValue(), WindowsUSB.getHandleByIndex(index));
        }
        assertEquals(STATUS, WindowsUSB.OrderUPS("Q1\r", 47, units.get(0)));
        assertEquals("(1\r", WindowsUSB.OrderUPS("Q1\r", 3, units.get(1)));
        assertEquals("(4\r", WindowsUSB.OrderUPS("Q1\r", 47, units.get(3)));
    }

    @Test
    void handlesThatNameNoSlotReachNoUnit() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        long base = units.get(0);
        long slotSize = units.get(1) - base;
        assertTrue(slotSize > 0);
        Set<Long> hostile = new HashSet<>();
        // Every address inside the table that is not the start of a slot.
        for (long offset = 1; offset < SLOTS * slotSize; offset++) {
            if (offset % slotSize != 0) hostile.add(base + offset);
        }
        for (long handle : new long[] {base - slotSize, base - 1, base + SLOTS * slotSize, 0L, -1L,
                Long.MIN_VALUE, Long.MAX_VALUE, base | (1L << 62)}) {
            hostile.add(handle);
        }
        Random random = new Random(7);
        while (hostile.size() < SLOTS * slotSize + 1000) {
            long handle = random.nextLong();
            if (handle < base || handle >= base + SLOTS * slotSize) hostile.add(handle);
        }
        for (long handle : hostile) {
            assertEquals("", WindowsUSB.OrderUPS("Q1\r", 47, handle));
            WindowsUSB.closeUSB(handle);
        }
        assertFleetIntact(units);
    }

    @Test
    void staleHandlesAfterFreeListAndAfterARescan() {
        ArrayList<Long> released = WindowsUSB.findAllUSB();
        WindowsUSB.freeList();
        for (long handle : released) {
            assertEquals("", WindowsUSB.OrderUPS("Q1\r", 47, handle));
            WindowsUSB.closeUSB(handle);
        }
        assertEquals("", WindowsUSB.getSeviralNumByIndex(0));
        assertEquals(0L, WindowsUSB.getHandleByIndex(0));

        // A new table may lie where the old one did, so a stale handle may
        // name a slot of it: only that the call returns is certain.
        ArrayList<Long> replaced = WindowsUSB.findAllUSB();
        WindowsUSB.findAllUSB();
        for (long handle : replaced) {
            assertNotNull(WindowsUSB.OrderUPS("Q1\r", 47, handle));
            WindowsUSB.closeUSB(handle);
        }
        assertFleetIntact(WindowsUSB.findAllUSB());
    }

    @Test
    void searchesIntoNoSlotOrWithoutSerialChangeNothing() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        for (int index : BAD_INDEXES) {
            assertEquals(0, WindowsUSB.findUSBDevices("", 0x5161, 0x0665, index), "a unit that would match");
            assertEquals("", WindowsUSB.getSeviralNumByIndex(index));
            assertEquals(0, WindowsUSB.getVendorIdByIndex(index));
            assertEquals(0, WindowsUSB.getProductIdByIndex(index));
            assertEquals(0L, WindowsUSB.getHandleByIndex(index));
        }
        assertEquals(0, WindowsUSB.findUSBDevices(null, 0x5161, 0x0665, 5));
        assertEquals(0, WindowsUSB.findUSBDevices(null, 0x5161, 0x0665, 0));
        assertEquals(0, WindowsUSB.getVendorIdByIndex(5));
        // Ids beyond 16 bits name no unit.
        assertEquals(0, WindowsUSB.findUSBDevices("", 0x5161 + 0x10000, 0x0665, 6));
        assertEquals(0, WindowsUSB.findUSBDevices("", 0x5161, 0x0665 - 0x10000, 6));
        assertEquals(0, WindowsUSB.getVendorIdByIndex(6));
        assertFleetIntact(units);
    }

    @Test
    void expectedLengthsAtTheEdges() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        for (int length : new int[] {199, 200, Integer.MAX_VALUE}) {
            assertEquals(STATUS, WindowsUSB.OrderUPS("Q1\r", length, units.get(0)));
            assertEquals("(4\r", WindowsUSB.OrderUPS("Q1\r", length, units.get(3)));
        }
        long silent = units.get(2);
        for (int length : new int[] {Integer.MIN_VALUE, -1, 0, 199, 200, Integer.MAX_VALUE}) {
            assertEquals("", WindowsUSB.OrderUPS("Q1\r", length, silent));
        }
        assertEquals("\r", WindowsUSB.OrderUPS("Q1\r", 1, silent));
        assertFleetIntact(units);
    }

    @Test
    void nonAsciiTextTravelsAsModifiedUtf8() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        assertEquals("UTF\r", WindowsUSB.OrderUPS("\u00e9\u20ac\ud83d\ude00\u0000\r", 47, units.get(0)));
        assertEquals("GASV\u00e9", WindowsUSB.getSeviralNumByIndex(1));
        assertEquals(1, WindowsUSB.findUSBDevices("GASV\u00e9", 0x0003, 0x06DA, 7));
        assertEquals("GASV\u00e9", WindowsUSB.getSeviralNumByIndex(7));
        assertEquals(0, WindowsUSB.findUSBDevices("GASV\u00e8", 0x0003, 0x06DA, 8));
        assertEquals("", WindowsUSB.getSeviralNumByIndex(8));
        assertFleetIntact(units);
    }

    @Test
    void megabyteArgumentsAreTakenWhole() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        // Two megabytes of modified UTF-8: the unit hears a command it does
        // not know, and answers the next one as usual.
        assertEquals("", WindowsUSB.OrderUPS("\u00e9".repeat(1 << 20) + "\r", 47, units.get(3)));
        assertEquals("(4\r", WindowsUSB.OrderUPS("Q1\r", 47, units.get(3)));
        String padding = "A".repeat(1 << 20);
        assertEquals(0, WindowsUSB.findUSBDevices(padding + "GASV", 0x5161, 0x0665, 9));
        // The second unit's whole reply, its CR included, lies inside the wanted serial.
        assertEquals(1, WindowsUSB.findUSBDevices(padding + "GASV0004\r", 0x5161, 0x0665, 9));
        assertEquals("GASV0004", WindowsUSB.getSeviralNumByIndex(9));
        // The searches' identity replies also reached the units' first
        // channels, where they wait to be read; a rescan starts afresh.
        assertFleetIntact(WindowsUSB.findAllUSB());
    }
}
