package monitor1;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;

import java.util.ArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** The native methods end to end on the simulated units of FleetTest.fleet. */
class FleetTest {
    @AfterEach
    void closeEverything() {
        for (int index = 0; index < 32; index++) WindowsUSB.closeUSB(WindowsUSB.getHandleByIndex(index));
        WindowsUSB.freeList();
    }

    @Test
    void scanListsSupportedUnitsInSlotOrder() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        assertEquals(3, units.size());
        for (int index = 0; index < units.size(); index++) {
            assertEquals(WindowsUSB.getHandleByIndex(index), units.get(index).longValue());
        }
        assertNotSame(units.get(0), WindowsUSB.findAllUSB().get(0), "elements are new Longs");

        String[] serials = {"GASV0001", "GASV0002", "XYZ\u00ff\u00fe"};
        int[][] ids = {{0x0665, 0x5161}, {0x06DA, 0x0003}, {0x03F0, 0x001F}};
        for (int index = 0; index < 3; index++) {
            assertEquals(serials[index], WindowsUSB.getSeviralNumByIndex(index));
            assertEquals(ids[index][0], WindowsUSB.getVendorIdByIndex(index));
            assertEquals(ids[index][1], WindowsUSB.getProductIdByIndex(index));
        }
        assertEquals("", WindowsUSB.getSeviralNumByIndex(3));
    }

    @Test
    void commandsGetTheUnitsReplies() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        assertEquals("(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r",
                WindowsUSB.OrderUPS("Q1\r", 47, units.get(0)));
        assertEquals("#UPS MAKER       MODEL 1000  V1.0      \r", WindowsUSB.OrderUPS("I\r", 40, units.get(1)));
        assertEquals("(230.0 230.0 230.0 015 50.0 13.6 25.0\r", WindowsUSB.OrderUPS("Q1\r", 38, units.get(0)));
        // Valid UTF-8 passes unchanged; the lone bytes arrive as the characters of their value.
        assertEquals("caf\u00e9 \u00e9t\u00e9\r", WindowsUSB.OrderUPS("Q1\r", 47, units.get(2)));
    }

    @Test
    void closingTwiceIsHarmlessAndKeepsTheSlot() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        long handle = units.get(0);
        WindowsUSB.closeUSB(handle);
        WindowsUSB.closeUSB(handle);
        assertEquals("", WindowsUSB.OrderUPS("Q1\r", 47, handle));
        assertEquals("\r", WindowsUSB.OrderUPS("Q1\r", 1, handle));
        assertEquals("GASV0001", WindowsUSB.getSeviralNumByIndex(0));
        assertEquals(handle, WindowsUSB.getHandleByIndex(0));
    }

    @Test
    void searchPlacesOneUnitInTheChosenSlot() {
        WindowsUSB.findAllUSB();
        assertEquals(1, WindowsUSB.findUSBDevices("GASV0002", 0x0003, 0x06DA, 9));
        assertEquals("GASV0002", WindowsUSB.getSeviralNumByIndex(9));
        assertEquals("#UPS MAKER       MODEL 1000  V1.0      \r",
                WindowsUSB.OrderUPS("I\r", 40, WindowsUSB.getHandleByIndex(9)));
        assertEquals("GASV0001", WindowsUSB.getSeviralNumByIndex(0), "other slots stay");
        assertEquals(0, WindowsUSB.findUSBDevices("GASV0009", 0x0003, 0x06DA, 10));
        assertEquals(1, WindowsUSB.findUSBDevices("", 0x0001, 0x845E, 11), "ids off the model list");
        assertEquals("MOUSE", WindowsUSB.getSeviralNumByIndex(11));
    }

    @Test
    void hostileArgumentsAlwaysReturn() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        long handle = units.get(0);
        int[] lengths = {Integer.MIN_VALUE, -1, 0, 1, 199, 200, Integer.MAX_VALUE};
        for (int length : lengths) WindowsUSB.OrderUPS("Q1\r", length, handle);
        assertEquals("\r", WindowsUSB.OrderUPS("Q1\r", 1, handle));
        assertEquals("", WindowsUSB.OrderUPS(null, 47, handle));
        WindowsUSB.OrderUPS("\u00e9\u20ac\ud83d\ude00\r", 8, handle);
        StringBuilder huge = new StringBuilder();
        for (int i = 0; i < 1 << 20; i++) huge.append('A');
        WindowsUSB.OrderUPS(huge.toString(), 8, handle);
        assertEquals("", WindowsUSB.OrderUPS("Q1\r", 47, handle + 3));
        assertEquals(0, WindowsUSB.findUSBDevices(null, 0x5161, 0x0665, 0));
    }
}
