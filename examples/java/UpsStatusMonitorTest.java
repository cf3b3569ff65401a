import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertLinesMatch;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * The example monitor on simulated units that misbehave as real ones do, one
 * fleet file (examples/fleets) for each habit a monitor must survive.
 *
 * <p>The simulated library reads its fleet once per process, so each run is a
 * JVM of its own, started as a host starts the monitor: the library path this
 * test was given (the simulated library's folder), the monitor's classes, and
 * the fleet in HIDUPS_SIMULATION. Its time is virtual: a run on units that
 * time out takes milliseconds. From a release's folder, which holds
 * examples/fleets, with the test classes compiled into test-classes (the
 * release's README gives the javac line) and the simulated library of the
 * JVM's platform:
 *
 * <pre>
 *   java -Djava.library.path=linux-x86-64/sim -jar junit-platform-console-standalone.jar \
 *        --class-path test-classes --select-class UpsStatusMonitorTest
 * </pre>
 */
class UpsStatusMonitorTest {
    private static final Path FLEETS = Path.of("examples", "fleets");
    private static final long RUN_LIMIT_S = 60;

    /** The monitor's output on the fleet, standard error included. */
    private static List<String> monitorOn(String fleet) throws Exception {
        Path classes = Path.of(UpsStatusMonitor.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni",
                "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp", classes.toString(),
                "UpsStatusMonitor"));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().put("HIDUPS_SIMULATION", FLEETS.resolve(fleet).toString());
        Process run = builder.start();
        String output = new String(run.getInputStream().readAllBytes(), UTF_8);
        assertTrue(run.waitFor(RUN_LIMIT_S, TimeUnit.SECONDS), "the monitor did not end");
        assertEquals(0, run.exitValue(), output);
        assertFalse(output.contains("in native method"), output);
        return output.lines().toList();
    }

    @Test
    void unitThatRefusesIsAskedAgainAndOneThatAlwaysRefusesHasNoSerial() throws Exception {
        assertLinesMatch(List.of(
                "2 UPS units found", "",
                "slot  vid:pid    serial",
                "   0  06da:0004  (refused)",
                "   1  06da:0003  GASV0101",
                ">> status header >>",
                "   0  (refused)     232.5 V  230.0 V   41%   50.0 Hz   27.3 V  31.0 C  beeper on",
                "   1  GASV0101      unreadable reply \"NAK\\r\"", "",
                // The refusal is no serial number: the monitor takes the unit that gave one.
                "Monitoring GASV0101 (06da:0003) in slot 0",
                "  information  Kestrel Power KP850LI, version B03",
                ">> rating >>",
                "  status       on line at 229.8 V, load 34%, battery 13.5 V"), monitorOn("nak.fleet"));
    }

    @Test
    void silentUnitCostsItsTimeOutsAndNothingElse() throws Exception {
        assertLinesMatch(List.of(
                "2 UPS units found",
                ">> list >>",
                "   0  06da:0003  (none)",
                "   1  0665:5161  GASV0102",
                ">> status header >>",
                "   0  (none)        no answer",
                "   1  GASV0102      231.2 V  230.1 V   18%   50.0 Hz   13.6 V  27.5 C  line-interactive, beeper on",
                "",
                "Monitoring GASV0102 (0665:5161) in slot 0",
                ">> the unit that answers >>"), monitorOn("silent.fleet"));
    }

    @Test
    void replyCutShortByAnUnplugIsNoStatus() throws Exception {
        // The reply ends where the unit went, without its CR.
        assertLinesMatch(List.of(
                "1 UPS units found",
                ">> list and status header >>",
                "   0  GASV0103      unreadable reply \"(230.0 230.0 230\"", "",
                "Unit GASV0103 (0665:5161) not found again."), monitorOn("unplugged.fleet"));
    }

    @Test
    void unitGoneAndBackIsFoundAgainBySerialNumber() throws Exception {
        assertLinesMatch(List.of(
                "1 UPS units found",
                ">> list and status header >>",
                "   0  GASV0104      unreadable reply \"(230.0 230.0 230\"", "",
                "Monitoring GASV0104 (0665:5161) in slot 0",
                "  information  Voltara VX-1000, version 2.14",
                "  rating       230.0 V, 4 A, battery 12.0 V, 50.0 Hz",
                "  status       on line at 230.0 V, load 15%, battery 13.6 V"), monitorOn("gone-and-back.fleet"));
    }

    @Test
    void reportsLeftQueuedAtOpenAreDroppedOrReadAsTheNextReply() throws Exception {
        assertLinesMatch(List.of(
                "2 UPS units found",
                ">> list header >>",
                "   0  06da:0201  GASV0105",
                // The stale report stands where the serial number should be.
                "   1  03f0:001f  STALE",
                ">> status header >>",
                "   0  GASV0105      230.4 V  230.0 V   63%   50.0 Hz   54.8 V  35.0 C  test in progress, beeper on",
                "   1  STALE         121.3 V  120.0 V   22%   60.0 Hz   13.7 V  24.5 C  line-interactive",
                "",
                "Monitoring GASV0105 (06da:0201) in slot 0",
                "  information  Kestrel Power KP3000RT, version D11",
                ">> rating and status >>"), monitorOn("queued.fleet"));
    }

    @Test
    void recordedUnitPlaysBackWithItsOwnPacingAndFields() throws Exception {
        assertLinesMatch(List.of(
                "1 UPS units found",
                ">> list and status header >>",
                "   0  GASV0101      231.0 V  230.0 V   21%   50.0 Hz   13.6 V  27.0 C  line-interactive, beeper on",
                "",
                "Monitoring GASV0101 (0665:5161) in slot 0",
                // Its version field is shorter than the other units'.
                "  information  Kestrel Power KP1500, version 1.02",
                "  rating       230.0 V, 6 A, battery 12.0 V, 50.0 Hz",
                "  status       on line at 231.0 V, load 21%, battery 13.6 V"), monitorOn("recorded.fleet"));
    }
}
