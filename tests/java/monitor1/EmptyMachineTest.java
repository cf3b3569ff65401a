package monitor1;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** The native methods on a machine without units, and on calls that name no slot. */
class EmptyMachineTest {
    private static final int[] BAD_INDEXES = {-1, 32, Integer.MIN_VALUE, Integer.MAX_VALUE};

    @AfterEach
    void release() {
        WindowsUSB.freeList();
    }

    private static void assertNoSlot(int index) {
        assertEquals("", WindowsUSB.getSeviralNumByIndex(index));
        assertEquals(0, WindowsUSB.getVendorIdByIndex(index));
        assertEquals(0, WindowsUSB.getProductIdByIndex(index));
        assertEquals(0L, WindowsUSB.getHandleByIndex(index));
    }

    @Test
    void readersWithoutTableReadNothing() {
        WindowsUSB.freeList();
        WindowsUSB.freeList();
        assertNoSlot(0);
        for (int index : BAD_INDEXES) assertNoSlot(index);
    }

    @Test
    void scanWithoutUnitsGivesEmptyListAndEmptySlots() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        assertNotNull(units);
        assertTrue(units.isEmpty());
        for (int index = 0; index < 32; index++) {
            assertEquals("", WindowsUSB.getSeviralNumByIndex(index));
            assertEquals(0, WindowsUSB.getVendorIdByIndex(index));
            assertTrue(WindowsUSB.getHandleByIndex(index) != 0L);
        }
        for (int index : BAD_INDEXES) assertNoSlot(index);
    }

    @Test
    void searchFindsNothingAndNeverAnswersOutsideZeroOrOne() {
        assertEquals(0, WindowsUSB.findUSBDevices("", 0x5161, 0x0665, 0));
        assertEquals(0, WindowsUSB.findUSBDevices("GASV0001", 0x5161, 0x0665, 31));
        assertEquals(0, WindowsUSB.findUSBDevices(null, 0x5161, 0x0665, 0));
        for (int index : BAD_INDEXES) assertEquals(0, WindowsUSB.findUSBDevices("", 1, 1, index));
    }

    @Test
    void commandsOnHandlesThatNameNoSlotGiveEmptyText() {
        long[] handles = {0L, 1L, -1L, Long.MIN_VALUE, Long.MAX_VALUE, 0x12345678L};
        for (long handle : handles) {
            assertEquals("", WindowsUSB.OrderUPS("Q1\r", 47, handle));
            WindowsUSB.closeUSB(handle);
        }
        WindowsUSB.findAllUSB();
        long slot = WindowsUSB.getHandleByIndex(0);
        for (long handle : new long[] {slot + 1, slot - 1, slot + (1L << 20)}) {
            assertEquals("", WindowsUSB.OrderUPS("Q1\r", 47, handle));
            WindowsUSB.closeUSB(handle);
        }
        assertEquals("", WindowsUSB.OrderUPS(null, 47, slot));
        WindowsUSB.freeList();
        assertEquals("", WindowsUSB.OrderUPS("Q1\r", 47, slot), "a handle after freeList names no slot");
    }

    @Test
    void neverOpenedSlotAnswersWithoutWaiting() {
        WindowsUSB.findAllUSB();
        long slot = WindowsUSB.getHandleByIndex(3);
        int[] lengths = {Integer.MIN_VALUE, -1, 0, 1, 199, 200, Integer.MAX_VALUE};
        for (int length : lengths) assertEquals("", WindowsUSB.OrderUPS("Q1\r", length, slot));
    }
}
