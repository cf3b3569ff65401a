package monitor1;

import java.util.ArrayList;

/**
 * The host's declaration of the native methods that libhidups implements.
 * Slot indexes run 0..31; slot handles are the values findAllUSB and
 * getHandleByIndex give for the current table.
 */
public class WindowsUSB {
    static {
        System.loadLibrary("hidups");
    }

    /** Scans for supported units; one slot handle per unit found, in slot order. */
    public static native ArrayList<Long> findAllUSB();

    /** Places the unit with these ids whose serial number matches in the slot; 1 if found, else 0. */
    public static native int findUSBDevices(String serialNumber, int productId, int vendorId, int slotIndex);

    /** Sends a command (ending with CR) and returns the reply text of at most expectedLength bytes. */
    public static native String OrderUPS(String command, int expectedLength, long slotHandle);

    public static native void closeUSB(long slotHandle);

    public static native String getSeviralNumByIndex(int slotIndex);

    public static native int getVendorIdByIndex(int slotIndex);

    public static native int getProductIdByIndex(int slotIndex);

    public static native long getHandleByIndex(int slotIndex);

    public static native void freeList();
}
