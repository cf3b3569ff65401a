package monitor1;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;

/**
 * Several threads call the nine native methods in random order on the units of
 * ThreadedCallsTest.fleet: no call may crash the JVM or return what no unit says, and once
 * everything is released nothing is left open. On the simulated library its trace
 * (HIDUPS_SIMULATION_TRACE) tells what it opened and closed; on the native library, whose units
 * are played on a real kernel (the USB guest), the process's descriptors of hidraw nodes do.
 * HIDUPS_THREADED_CALLS sets the calls per thread: real units answer far slower than simulated ones.
 */
class ThreadedCallsTest {
    private static final int THREADS = 4;
    private static final int CALLS_PER_THREAD =
            Integer.parseInt(System.getenv().getOrDefault("HIDUPS_THREADED_CALLS", "3000"));
    private static final int SLOTS = 32;
    private static final Set<String> REPLIES = Set.of("",
            "GASV0001\r", "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r", "#MAKER ONE       M1         1.0       \r",
            "NAK\r", "GASV0002\r", "(231.0 231.0 231.0 020 50.0 13.5 26.0 00001001\r",
            "GASV0003\r", "(229.0 229.0 229.0 030 50.0 13.4 27.0 00001001\r",
            "GASV0004\r", "(4\r", "MOUSE\r");
    // Any reply may meet an identity query (one still on its way when a search opened another
    // channel of its unit, say); its text before the CR, at most 27 bytes, is then the serial.
    private static final Set<String> SERIALS = REPLIES.stream()
            .map(reply -> reply.substring(0, Math.min(reply.indexOf('\r') < 0 ? reply.length() : reply.indexOf('\r'), 27)))
            .collect(Collectors.toSet());
    private static final Set<Integer> VENDORS = Set.of(0, 0x0665, 0x06DA, 0x03F0, 0x14F0, 0x845E);
    private static final Set<Integer> PRODUCTS = Set.of(0, 0x5161, 0x0003, 0x001F, 0x00C9, 0x0001);
    private static final int[][] IDS = {{0x5161, 0x0665}, {0x0003, 0x06DA}, {0x001F, 0x03F0}, {0x00C9, 0x14F0},
        {0x0001, 0x845E}, {0x0002, 0x0665}};
    private static final String[] COMMANDS = {"Q1\r", "I\r", "SASV07?\r", "F\r", ""};
    // Lengths that read each reply whole, a length above 199, and lengths that read nothing.
    private static final int[] LENGTHS = {47, 64, 199, 1000, Integer.MAX_VALUE, 0, -1};

    /** Every handle any thread has seen, so that calls take handles of any age. */
    private final List<Long> handles = new CopyOnWriteArrayList<>(List.of(0L, -1L));
    private final ConcurrentLinkedQueue<String> wrong = new ConcurrentLinkedQueue<>();

    private void expect(boolean ok, String what) {
        if (!ok) wrong.add(what);
    }

    private long anyHandle(Random random) {
        return handles.get(random.nextInt(handles.size()));
    }

    private void oneCall(Random random) {
        int slot = random.nextInt(SLOTS + 2) - 1;
        switch (random.nextInt(9)) {
            case 0 -> {
                ArrayList<Long> units = WindowsUSB.findAllUSB();
                expect(units != null && units.size() <= 5, "findAllUSB gave " + units);
                if (units != null) handles.addAll(units);
            }
            case 1 -> {
                int[] ids = IDS[random.nextInt(IDS.length)];
                String serial = random.nextBoolean() ? "" : "GASV000" + random.nextInt(6);
                int found = WindowsUSB.findUSBDevices(serial, ids[0], ids[1], slot);
                expect(found == 0 || found == 1, "findUSBDevices gave " + found);
            }
            case 2, 3 -> {
                String command = COMMANDS[random.nextInt(COMMANDS.length)];
                String reply = WindowsUSB.OrderUPS(command, LENGTHS[random.nextInt(LENGTHS.length)],
                        anyHandle(random));
                expect(REPLIES.contains(reply), "OrderUPS gave " + reply);
            }
            case 4 -> WindowsUSB.closeUSB(anyHandle(random));
            case 5 -> {
                String serial = WindowsUSB.getSeviralNumByIndex(slot);
                expect(SERIALS.contains(serial), "getSeviralNumByIndex gave " + serial);
            }
            case 6 -> {
                int vendor = WindowsUSB.getVendorIdByIndex(slot);
                int product = WindowsUSB.getProductIdByIndex(slot);
                expect(VENDORS.contains(vendor) && PRODUCTS.contains(product), "ids " + vendor + " " + product);
            }
            case 7 -> handles.add(WindowsUSB.getHandleByIndex(slot));
            default -> WindowsUSB.freeList();
        }
    }

    /** The handles the trace shows opened and not closed since the trace was begun. */
    static Set<String> openInTrace(Path trace) throws IOException {
        Set<String> open = new HashSet<>();
        try (Stream<String> lines = Files.lines(trace, StandardCharsets.ISO_8859_1)) {
            lines.forEach(line -> {
                String[] fields = line.split(" ");
                String operation = fields[1], handle = fields[2], result = fields[4];
                if (!result.equals("ok")) return;
                switch (operation) {
                    case "open-set", "open-probe", "open-channel", "create-event" -> open.add(handle);
                    case "close", "close-set" -> open.remove(handle);
                    default -> { }
                }
            });
        }
        return open;
    }

    /** The hidraw nodes this process holds open, one entry per descriptor. */
    private static List<String> openHidrawNodes() throws IOException {
        List<String> open = new ArrayList<>();
        try (Stream<Path> descriptors = Files.list(Paths.get("/proc/self/fd"))) {
            for (Path descriptor : descriptors.collect(Collectors.toList())) {
                try {
                    String target = Files.readSymbolicLink(descriptor).toString();
                    if (target.startsWith("/dev/hidraw")) open.add(target);
                } catch (IOException closedMeanwhile) {
                    // The listing's own descriptor, or one another thread of the JVM closed.
                }
            }
        }
        return open;
    }

    @Test
    void callsFromSeveralThreadsGiveFleetRepliesAndLeaveNothingOpen() throws Exception {
        String tracePath = System.getenv("HIDUPS_SIMULATION_TRACE");
        Path trace = tracePath != null ? Paths.get(tracePath) : null;
        // The simulator appends: begin from an empty trace, before the first platform call.
        if (trace != null) Files.write(trace, new byte[0]);
        CountDownLatch start = new CountDownLatch(1);
        ConcurrentLinkedQueue<Throwable> thrown = new ConcurrentLinkedQueue<>();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            Random random = new Random(1000 + t);
            Thread thread = new Thread(() -> {
                try {
                    start.await();
                    for (int call = 0; call < CALLS_PER_THREAD; call++) oneCall(random);
                } catch (Throwable e) {
                    thrown.add(e);
                }
            });
            thread.start();
            threads.add(thread);
        }
        start.countDown();
        for (Thread thread : threads) thread.join(TimeUnit.MINUTES.toMillis(2));
        for (Thread thread : threads) assertTrue(!thread.isAlive(), "a thread did not finish");
        assertEquals(List.of(), List.copyOf(thrown));
        assertEquals(List.of(), List.copyOf(wrong));

        // A scan or a search still works, and freeList closes every channel left open.
        assertEquals(5, WindowsUSB.findAllUSB().size());
        assertEquals("(4\r", WindowsUSB.OrderUPS("Q1\r", 47, WindowsUSB.getHandleByIndex(3)));
        WindowsUSB.freeList();
        if (trace != null) {
            assertEquals(Set.of(), openInTrace(trace));
        } else {
            assertEquals(List.of(), openHidrawNodes());
        }
    }
}
