package monitor1;

import java.util.ArrayList;

/**
 * The host's declaration of the native methods that libhidups implements; docs/host-guide.md
 * tells the whole contract.
 *
 * <p>The library keeps one table of 32 slots, named by index (0..31) or by slot handle. A scan
 * makes a new table, a search makes one if none exists, {@link #freeList} releases it; handles
 * and indexes are valid until the next scan or {@code freeList}, which close the channels still
 * open. A bad index or handle gives "", 0 or 0L. No method throws or returns null.
 *
 * <p>Calls may come from several threads: each runs whole under one process-wide lock, so a
 * call waits while another runs, up to that call's own time-outs (one for each report written
 * or read; docs/host-guide.md, "Bounds", gives each call's bound). The library starts no thread.
 */
public class WindowsUSB {
    static {
        System.loadLibrary("hidups");
    }

    /**
     * Scans for supported units: releases the old table (closing its open channels), makes a new
     * one and places each supported unit in the next slot, asking it for its serial number up to
     * three times. A unit that does not answer costs each of those queries' time-outs
     * (docs/host-guide.md, "Bounds").
     *
     * @return a new list of one slot handle per unit found, in slot order; empty when none
     */
    public static native ArrayList<Long> findAllUSB();

    /**
     * Asks each unit with exactly these ids (whether on the model list or not) once for its
     * serial number, opening its channel in the slot, and keeps the first whose reply matches.
     * Makes a table if none exists; other slots stay as they are.
     *
     * @param serialNumber the serial number; a unit matches when its reply (its CR included) lies
     *     within it, unless the reply is empty, or it within the reply (so "" matches every unit),
     *     or when neither holds "GASV"
     * @param productId the USB product id, 0..65535
     * @param vendorId the USB vendor id, 0..65535
     * @param slotIndex the slot, 0..31
     * @return 1 if a unit was found and placed, else 0 (also for an index outside 0..31)
     */
    public static native int findUSBDevices(String serialNumber, int productId, int vendorId, int slotIndex);

    /**
     * Sends a command (the protocol ends each with CR; nothing is added) and gathers the reply.
     * {@code expectedLength} is the number of reply bytes to gather: pass the reply's exact
     * length. Above 199 it gathers 199; 0 or less sends the command, reads nothing and leaves the
     * whole reply queued for the next call. A shorter length leaves the rest of the reply queued,
     * where it may start the next reply. Each report written or read waits at most the library's
     * report time-out (docs/host-guide.md, "Bounds").
     *
     * @param command the command's text, sent as its modified UTF-8 bytes
     * @param expectedLength the number of reply bytes to gather
     * @param slotHandle a handle of the current table
     * @return the reply up to and including its first CR (its first expectedLength - 1 bytes
     *     and a CR when they hold none); "" when the handle names no slot, the channel is closed
     *     or the unit said nothing
     */
    public static native String OrderUPS(String command, int expectedLength, long slotHandle);

    /**
     * Closes the slot's channel; the slot keeps its ids and serial number.
     *
     * @param slotHandle a handle of the current table; any other is ignored
     */
    public static native void closeUSB(long slotHandle);

    /**
     * @param slotIndex the slot, 0..31
     * @return the slot's serial number, "" for a slot without one or a bad index
     */
    public static native String getSeviralNumByIndex(int slotIndex);

    /**
     * @param slotIndex the slot, 0..31
     * @return the slot's USB vendor id (0..65535), 0 for an empty slot or a bad index
     */
    public static native int getVendorIdByIndex(int slotIndex);

    /**
     * @param slotIndex the slot, 0..31
     * @return the slot's USB product id (0..65535), 0 for an empty slot or a bad index
     */
    public static native int getProductIdByIndex(int slotIndex);

    /**
     * @param slotIndex the slot, 0..31
     * @return the slot's handle, the value findAllUSB lists for it; 0 for a bad index
     */
    public static native long getHandleByIndex(int slotIndex);

    /** Closes every channel still open and releases the table; without a table does nothing. */
    public static native void freeList();
}
