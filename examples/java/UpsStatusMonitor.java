import java.util.ArrayList;

import monitor1.WindowsUSB;

/**
 * An example UPS monitor on libhidups.
 *
 * <p>It scans for units, lists them, reads each one's status into a table and
 * closes them; then it finds one unit again by its serial number, as a monitor
 * does when it reconnects to the unit it was set up for, reads that unit's
 * information, rating and status, and releases everything.
 *
 * <p>From a release's folder, after {@code javac -d classes java/monitor1/WindowsUSB.java
 * examples/java/UpsStatusMonitor.java}, with the folder of the JVM's platform:
 *
 * <pre>
 *   HIDUPS_SIMULATION=examples/fleets/demo.fleet \
 *     java -Djava.library.path=linux-x86-64/sim -cp classes UpsStatusMonitor   # on simulated units
 *   java -Djava.library.path=linux-x86-64 -cp classes UpsStatusMonitor [SERIAL]   # on real units
 * </pre>
 */
public final class UpsStatusMonitor {
    // Each query with the exact length of its reply, the CR included: a unit
    // whose reading does not stop at the CR is read until that many bytes came.
    private static final String STATUS_QUERY = "Q1\r"; // "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r"
    private static final int STATUS_LENGTH = 47;
    private static final String INFORMATION_QUERY = "I\r"; // "#COMPANY_NAME    MODEL      VERSION   \r"
    private static final int INFORMATION_LENGTH = 39;
    private static final int VERSION_FIELD = 28; // where the version starts in the information reply
    private static final String RATING_QUERY = "F\r"; // "#220.0 000 024.0 50.0\r"
    private static final int RATING_LENGTH = 22;
    // A busy unit's answer, CR aside.
    private static final String REFUSAL = "NAK";

    // Any of the 32 slots will do: the scan's channels are closed by then.
    private static final int MONITOR_SLOT = 0;

    // The status bits of a Q1 reply, left to right.
    private static final String[] STATUS_BITS = {
        "utility fail", "battery low", "bypass/boost", "UPS failed",
        "line-interactive", "test in progress", "shutdown active", "beeper on",
    };

    /** A decoded Q1 reply. */
    record Status(double inputV, double faultV, double outputV, int loadPercent, double frequencyHz,
                  double batteryV, double temperatureC, String bits) {

        String flagWords() {
            StringBuilder words = new StringBuilder();
            for (int i = 0; i < STATUS_BITS.length; i++) {
                if (bits.charAt(i) == '1') words.append(words.length() > 0 ? ", " : "").append(STATUS_BITS[i]);
            }
            return words.length() > 0 ? words.toString() : "none";
        }
    }

    /** The unit a monitor was set up for: what findUSBDevices needs. */
    record Unit(String serial, int vendorId, int productId) {
        /**
         * Whether the scan got a serial number: a unit that refused every
         * identity query is listed with its refusal instead.
         */
        boolean hasSerial() {
            return !serial.isEmpty() && !serial.equals(REFUSAL);
        }

        /** The serial number as it may be printed. */
        String shownSerial() {
            if (serial.equals(REFUSAL)) return "(refused)";
            return serial.isEmpty() ? "(none)" : visible(serial);
        }
    }

    public static void main(String[] args) {
        Unit chosen = surveyUnits(args.length > 0 ? args[0] : null);
        System.out.println();
        if (chosen == null) {
            System.out.println("No unit to monitor.");
        } else {
            monitor(chosen);
        }
        WindowsUSB.freeList();
    }

    /** Lists the units a scan finds and their status; returns the unit to monitor. */
    private static Unit surveyUnits(String wantedSerial) {
        ArrayList<Long> handles = WindowsUSB.findAllUSB();
        System.out.printf("%d UPS units found%n%n", handles.size());
        System.out.println("slot  vid:pid    serial");
        Unit chosen = null;
        ArrayList<Unit> units = new ArrayList<>();
        for (int slot = 0; slot < handles.size(); slot++) {
            Unit unit = new Unit(WindowsUSB.getSeviralNumByIndex(slot), WindowsUSB.getVendorIdByIndex(slot),
                                 WindowsUSB.getProductIdByIndex(slot));
            units.add(unit);
            System.out.printf("%4d  %04x:%04x  %s%n", slot, unit.vendorId(), unit.productId(), unit.shownSerial());
            boolean wanted = wantedSerial == null ? unit.hasSerial() : unit.serial().equals(wantedSerial);
            if (chosen == null && wanted) chosen = unit;
        }

        System.out.println();
        System.out.printf("slot  %-12s  %7s  %7s  %4s  %8s  %7s  %6s  %s%n", "serial", "input", "output", "load",
                          "freq", "battery", "temp", "status");
        for (int slot = 0; slot < handles.size(); slot++) {
            String reply = WindowsUSB.OrderUPS(STATUS_QUERY, STATUS_LENGTH, handles.get(slot));
            System.out.printf("%4d  %-12s  %s%n", slot, units.get(slot).shownSerial(), statusRow(reply));
        }

        for (long handle : handles) WindowsUSB.closeUSB(handle);
        return chosen;
    }

    /** Finds the unit by its serial number into MONITOR_SLOT and reads it once. */
    private static void monitor(Unit unit) {
        int found = WindowsUSB.findUSBDevices(unit.serial(), unit.productId(), unit.vendorId(), MONITOR_SLOT);
        if (found != 1) {
            System.out.printf("Unit %s (%04x:%04x) not found again.%n", unit.serial(), unit.vendorId(),
                              unit.productId());
            return;
        }
        long handle = WindowsUSB.getHandleByIndex(MONITOR_SLOT);
        System.out.printf("Monitoring %s (%04x:%04x) in slot %d%n", unit.serial(), unit.vendorId(), unit.productId(),
                          MONITOR_SLOT);
        System.out.println("  information  " + information(WindowsUSB.OrderUPS(INFORMATION_QUERY, INFORMATION_LENGTH, handle)));
        System.out.println("  rating       " + rating(WindowsUSB.OrderUPS(RATING_QUERY, RATING_LENGTH, handle)));
        Status status = parseStatus(WindowsUSB.OrderUPS(STATUS_QUERY, STATUS_LENGTH, handle));
        System.out.println("  status       " + (status == null ? "no status"
                : String.format("%s, load %d%%, battery %.1f V", onWhat(status), status.loadPercent(), status.batteryV())));
        WindowsUSB.closeUSB(handle);
    }

    private static String statusRow(String reply) {
        Status s = parseStatus(reply);
        if (s == null) return reply.isEmpty() ? "no answer" : "unreadable reply \"" + visible(reply) + "\"";
        return String.format("%5.1f V  %5.1f V  %3d%%  %5.1f Hz  %5.1f V  %4.1f C  %s", s.inputV(), s.outputV(),
                             s.loadPercent(), s.frequencyHz(), s.batteryV(), s.temperatureC(), s.flagWords());
    }

    private static String onWhat(Status status) {
        return status.bits().charAt(0) == '1' ? "on battery" : String.format("on line at %.1f V", status.inputV());
    }

    /** "(MMM.M NNN.N PPP.P QQQ RR.R SS.S TT.T b7b6b5b4b3b2b1b0\r", or null when the reply is not one. */
    static Status parseStatus(String reply) {
        if (!reply.startsWith("(") || !reply.endsWith("\r")) return null;
        String[] f = reply.substring(1, reply.length() - 1).split(" ");
        if (f.length != 8 || !f[7].matches("[01]{8}")) return null;
        try {
            return new Status(Double.parseDouble(f[0]), Double.parseDouble(f[1]), Double.parseDouble(f[2]),
                              Integer.parseInt(f[3]), Double.parseDouble(f[4]), Double.parseDouble(f[5]),
                              Double.parseDouble(f[6]), f[7]);
        } catch (NumberFormatException e) {
            return null;
        }
    }

    /**
     * "#" and company, model and version in fields of 15, 10 and 10
     * characters; some units send a shorter version field.
     */
    static String information(String reply) {
        if (reply.length() < VERSION_FIELD + 2 || reply.length() > INFORMATION_LENGTH || reply.charAt(0) != '#'
                || !reply.endsWith("\r")) {
            return "unreadable reply \"" + visible(reply) + "\"";
        }
        return String.format("%s %s, version %s", reply.substring(1, 16).trim(), reply.substring(17, 27).trim(),
                             reply.substring(VERSION_FIELD, reply.length() - 1).trim());
    }

    /** "#VVV.V CCC BBB.B FF.F": rated voltage, current, battery voltage and frequency. */
    static String rating(String reply) {
        String[] f = reply.startsWith("#") ? reply.substring(1).trim().split(" ") : new String[0];
        try {
            if (f.length == 4) {
                return String.format("%.1f V, %d A, battery %.1f V, %.1f Hz", Double.parseDouble(f[0]),
                                     Integer.parseInt(f[1]), Double.parseDouble(f[2]), Double.parseDouble(f[3]));
            }
        } catch (NumberFormatException e) {
            // falls through to the raw reply
        }
        return "unreadable reply \"" + visible(reply) + "\"";
    }

    /** The text with control characters shown as \r or \xNN. */
    static String visible(String text) {
        StringBuilder out = new StringBuilder();
        for (char c : text.toCharArray()) {
            if (c == '\r') out.append("\\r");
            else if (c < 0x20 || c == 0x7f) out.append(String.format("\\x%02x", (int) c));
            else out.append(c);
        }
        return out.toString();
    }
}
