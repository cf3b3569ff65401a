package monitor1;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * How the expected length shapes the replies of one unit of each reading rule, as
 * docs/host-guide.md shows them (ExpectedLengthTest.fleet): the tail that a too-short length
 * leaves queued meets the next call on every model while it is still on its way, and only the
 * models of a class above 8 drop it once it has arrived.
 */
class ExpectedLengthTest {
    private static final String STATUS = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";
    private static final String CUT = "(230.0 23\r";
    private static final String TAIL = ".0 015 50.0 13.6 25.0 00001001\r";

    @AfterEach
    void release() {
        WindowsUSB.freeList();
    }

    /** Q1 with E = 10, then at once with E = 47, then after the time-out a silent unit costs with E = 47. */
    private static String[] shortThenFull(int slot, long silent) {
        long unit = WindowsUSB.getHandleByIndex(slot);
        String cut = WindowsUSB.OrderUPS("Q1\r", 10, unit);
        String atOnce = WindowsUSB.OrderUPS("Q1\r", 47, unit);
        WindowsUSB.OrderUPS("Q1\r", 8, silent);
        String later = WindowsUSB.OrderUPS("Q1\r", 47, unit);
        return new String[] {cut, atOnce, later};
    }

    @Test
    void aShortLengthLeavesTheTailForTheNextCall() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        long silent = units.get(3);
        // 0665:5161 stops at the CR, so it is whole again from the reply after the tail.
        assertEquals(String.join("|", CUT, TAIL, STATUS), String.join("|", shortThenFull(0, silent)));
        // 03F0:001F reads 47 bytes every time: once behind, it stays behind.
        assertEquals(String.join("|", CUT, TAIL, TAIL), String.join("|", shortThenFull(1, silent)));
        // 06DA:0003 (class 64) drops the tail once it has arrived before the read.
        assertEquals(String.join("|", CUT, TAIL, STATUS), String.join("|", shortThenFull(2, silent)));
    }

    @Test
    void lengthsAbove199GatherTheWholeReplyAndNoLengthLeavesItQueued() {
        ArrayList<Long> units = WindowsUSB.findAllUSB();
        for (int slot = 0; slot < 3; slot++) {
            long unit = units.get(slot);
            assertEquals(STATUS, WindowsUSB.OrderUPS("Q1\r", 1000, unit));
            assertEquals("", WindowsUSB.OrderUPS("Q1\r", 0, unit));
            // The reply of the call with E = 0 comes now, as if it were this one's.
            assertEquals(STATUS, WindowsUSB.OrderUPS("Q1\r", 47, unit));
        }
    }
}
