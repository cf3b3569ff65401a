package hidupsbench;

import java.util.ArrayList;
import java.util.Arrays;
import monitor1.WindowsUSB;

/**
 * OrderUPS on a unit of the simulated library that answers at once, against
 * a native method with the same arguments that only returns a String, in the
 * same JVM. Rounds of both alternate, after a warm-up that lets the JIT
 * compile both loops; each figure is the median round. Prints one row for
 * bench/run.
 */
public final class OrderUpsBench {
    static {
        System.loadLibrary("hidups_bench_noop");
    }

    private static native String noOpOrder(String command, int expectedLength, long slotHandle);

    private static final String COMMAND = "Q1\r";
    private static final String REPLY = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";
    private static final int CALLS_PER_ROUND = 20_000;
    private static final int WARM_UP_ROUNDS = 20;
    private static final int ROUNDS = 31;

    private static long sink;

    private static long timeOrderUps(long handle) {
        long start = System.nanoTime();
        for (int i = 0; i < CALLS_PER_ROUND; i++) {
            sink += WindowsUSB.OrderUPS(COMMAND, REPLY.length(), handle).length();
        }
        return System.nanoTime() - start;
    }

    private static long timeNoOp(long handle) {
        long start = System.nanoTime();
        for (int i = 0; i < CALLS_PER_ROUND; i++) {
            sink += noOpOrder(COMMAND, REPLY.length(), handle).length();
        }
        return System.nanoTime() - start;
    }

    private static double medianNsPerCall(long[] rounds) {
        long[] sorted = rounds.clone();
        Arrays.sort(sorted);
        return (double) sorted[sorted.length / 2] / CALLS_PER_ROUND;
    }

    public static void main(String[] args) {
        ArrayList<Long> handles = WindowsUSB.findAllUSB();
        if (handles.size() != 1) {
            System.err.println("bench: the fleet should hold one unit, the scan found " + handles.size());
            System.exit(1);
        }
        long handle = handles.get(0);
        if (!REPLY.equals(WindowsUSB.OrderUPS(COMMAND, REPLY.length(), handle))
                || !REPLY.equals(noOpOrder(COMMAND, REPLY.length(), handle))) {
            System.err.println("bench: OrderUPS or the no-op does not give the Q1 reply");
            System.exit(1);
        }
        long[] library = new long[ROUNDS];
        long[] baseline = new long[ROUNDS];
        for (int round = -WARM_UP_ROUNDS; round < ROUNDS; round++) {
            long lib = timeOrderUps(handle);
            long base = timeNoOp(handle);
            if (round >= 0) {
                library[round] = lib;
                baseline[round] = base;
            }
        }
        WindowsUSB.closeUSB(handle);
        WindowsUSB.freeList();
        if (sink == 0) System.err.println("bench: no reply was read");
        System.out.printf("pair\tOrderUPS Q1 through a JVM vs a no-op native method returning the String\t%.6g\t%.6g\tns%n",
                medianNsPerCall(library), medianNsPerCall(baseline));
    }
}
