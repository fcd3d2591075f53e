/*
 * vlcr.h - public C interface of libvlcr, the user-space library for
 * capacitance/impedance measurement boards driven through their kernel
 * character-device driver.
 *
 * Every function returns a signed 64-bit result code: LCR_OK (0) on success,
 * otherwise one of the LCR_E_* codes below. LcrGetErrorString turns any code
 * into an English or Japanese message.
 *
 * Output variables are written only when a function returns LCR_OK, and then
 * with exactly the width of their type; on a failure the caller's variables
 * keep their contents, except the id of LcrInit, which receives -1 on most
 * failures (see LcrInit). The library tests no setting value: ranges
 * are judged by the driver, whose codes (the 20000 series) are returned
 * unchanged.
 *
 * Devices are declared in /usr/local/etc/veltar_lcr.conf, read once per
 * process by the first LcrInit or LcrQueryDeviceName.
 *
 * Threads and fork:
 *  - mutex_flag is the library's one lock. LcrInit and LcrExit hold it for
 *    their whole run; LcrQueryDeviceName holds it only while it builds the
 *    device table. No other function takes it, so the library cannot
 *    deadlock against itself; a caller that takes mutex_flag itself must not
 *    call LcrInit, LcrExit or LcrQueryDeviceName while holding it.
 *  - All other functions take no lock and may run in any number of threads
 *    at once, on one device or on several. Calls from different threads are
 *    not ordered by the library.
 *  - The LcrExit that closes a device (the one matching its last LcrInit)
 *    must not run while another thread is still inside a function on that
 *    device's id.
 *  - The device table is built once per process and never rebuilt; a child
 *    made by fork inherits it together with the open descriptors, but the
 *    driver knows the devices as opened by the parent's process id. A child
 *    should not use devices that the parent opened, and must not LcrExit
 *    them: the close request would carry the child's process id and end
 *    the parent's opening. A program started by exec starts with a fresh
 *    table. The C++ and Python layers leave a device alone in any process
 *    but the one that opened it. Do not fork while another thread is
 *    inside LcrInit or LcrExit, since the child would inherit mutex_flag
 *    locked.
 */
#ifndef VLCR_H
#define VLCR_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
#define VLCR_NOEXCEPT noexcept
extern "C" {
#else
#define VLCR_NOEXCEPT
#endif

/* ---- Result codes ------------------------------------------------------ */

#define LCR_OK 0
/* Returned by the library itself. */
#define LCR_E_RESOURCE 1
#define LCR_E_UNREGISTERED_NAME 10000
#define LCR_E_INVALID_ID 10001
#define LCR_E_DRIVER_CALL 10002
#define LCR_E_FILE_CREATE 10003
#define LCR_E_NO_DEVICE 10051
#define LCR_E_BUFFER_ADDRESS 10100
/* Defined for callers, each with its message in LcrGetErrorString, and
 * never returned by the library. */
#define LCR_E_INTERRUPT_REGISTER 2
#define LCR_E_MEMORY_ALLOCATE 3
#define LCR_E_SETTING_FILE 4
#define LCR_E_BOARD_ID_DUPLICATE 5
#define LCR_E_FILE_CLOSE 10004
#define LCR_E_THREAD_CREATE 10005
#define LCR_E_NAME_NOT_FOUND 10050
#define LCR_E_INFO_TYPE 10052
#define LCR_E_INFO_NOT_FOUND 10053
/* Reported by the driver. */
#define LCR_E_MEMORY 20000
#define LCR_E_UNSUPPORTED 20001
#define LCR_E_DEVICE_BUSY 20002
#define LCR_E_OTHER_PROCESS 20003
#define LCR_E_NO_PROCESS_INFO 20004
#define LCR_E_CHANNEL 20100
#define LCR_E_FREQUENCY 20101
#define LCR_E_LEVEL 20102
#define LCR_E_SPEED 20103
#define LCR_E_AVERAGE_COUNT 20104
#define LCR_E_CIRCUIT 20105
#define LCR_E_RANGE 20106
#define LCR_E_TRIGGER 20107
#define LCR_E_TYPE 20108
#define LCR_E_ENABLE 20109
#define LCR_E_MODE 20110
#define LCR_E_BIN_NO 20111
#define LCR_E_TIME 20112
#define LCR_E_FORMAT 20113
#define LCR_E_TIMEOUT 20114
#define LCR_E_CONTACT_CHECK 20115
#define LCR_E_MEASURE_STOPPED 20116
#define LCR_E_MEASURE_TIMEOUT 20117
#define LCR_E_CONTACT_CHECK_ENABLED 20118
/* Correction values need a channel at 120 Hz or 1 kHz; has no message. */
#define LCR_E_FREQUENCY_SELECTOR (-1)

/* Buffer sizes for the calls whose buffers carry no length. */
#define LCR_ERROR_STRING_SIZE 97 /* LcrGetErrorString, any code, any language */
#define LCR_DEVICE_NAME_SIZE 50  /* LcrQueryDeviceName DeviceName */
#define LCR_DEVICE_KIND_SIZE 256 /* LcrQueryDeviceName Device */

/* Frequency selectors that the library knows by meaning. */
#define LCR_FREQUENCY_120HZ 0
#define LCR_FREQUENCY_1KHZ 1

/* The process-wide lock (a default, non-recursive POSIX mutex, statically
 * initialised and never destroyed). See "Threads and fork" above. */
extern pthread_mutex_t mutex_flag;

/* ---- Enumeration ------------------------------------------------------- */

/* Copies the name (at most 49 characters and NUL, buffer of 50 bytes) and
 * the device kind text (at most 255 characters and NUL, buffer of 256 bytes)
 * of the Index-th declared device, counting from 0 over the devices that
 * have a name. Returns LCR_E_NO_DEVICE past the last one (tested before the
 * buffers), LCR_E_BUFFER_ADDRESS for a null buffer. Needs no open device. */
int64_t LcrQueryDeviceName(int16_t Index, char *DeviceName, char *Device) VLCR_NOEXCEPT;

/* ---- Opening and closing ----------------------------------------------- */

/* Opens the device declared under DeviceName and writes its id (10 and up)
 * to *Id. Openings are counted: a further LcrInit of an open device returns
 * the same id, and each needs its own LcrExit. Returns LCR_E_UNREGISTERED_NAME
 * (null or undeclared name), LCR_E_BUFFER_ADDRESS, LCR_E_RESOURCE (device
 * type not 1, or 65535 openings already held), LCR_E_FILE_CREATE (node does
 * not open), LCR_E_DRIVER_CALL, or the driver's code. *Id receives -1 when
 * the name is undeclared or the node or the driver refuse. */
int64_t LcrInit(const char *DeviceName, int16_t *Id) VLCR_NOEXCEPT;
/* Undoes one LcrInit; the last one closes the device. LCR_E_INVALID_ID for a
 * device that is not open; LCR_E_DRIVER_CALL (the close request could not be
 * sent) leaves the device open. Once the request was sent, the device is
 * closed and LcrExit returns LCR_OK whatever the driver answered: a code of
 * the driver's close is not reported. */
int64_t LcrExit(int16_t Id) VLCR_NOEXCEPT;
/* Resets the device to its defaults. */
int64_t LcrResetDevice(int16_t Id) VLCR_NOEXCEPT;

/* ---- Device functions -------------------------------------------------- *
 * Each sends one request to the driver (the correction value functions and
 * LcrSingleCMeasure also read the frequency selector with LcrGetFrequency).
 * Common results: LCR_E_INVALID_ID for an id that is not open (tested
 * first), LCR_E_BUFFER_ADDRESS for a null output pointer (nothing is sent),
 * LCR_E_DRIVER_CALL when the driver cannot be called, or the driver's code. */

/* Measurement conditions of a channel. Frequency 0 is 120 Hz, 1 is 1 kHz;
 * the meaning of the other selectors is the board's. */
int64_t LcrGetMaxChannels(int16_t Id, uint16_t *MaxChannels) VLCR_NOEXCEPT;
int64_t LcrSetFrequency(int16_t Id, uint16_t ChNo, uint16_t Frequency) VLCR_NOEXCEPT;
int64_t LcrGetFrequency(int16_t Id, uint16_t ChNo, uint16_t *Frequency) VLCR_NOEXCEPT;
int64_t LcrSetLevel(int16_t Id, uint16_t ChNo, uint16_t Level) VLCR_NOEXCEPT;
int64_t LcrGetLevel(int16_t Id, uint16_t ChNo, uint16_t *Level) VLCR_NOEXCEPT;
int64_t LcrSetSpeed(int16_t Id, uint16_t ChNo, uint16_t Speed, uint32_t AverageCount) VLCR_NOEXCEPT;
int64_t LcrGetSpeed(int16_t Id, uint16_t ChNo, uint16_t *Speed, uint32_t *AverageCount) VLCR_NOEXCEPT;
int64_t LcrSetCircuit(int16_t Id, uint16_t ChNo, uint16_t Circuit) VLCR_NOEXCEPT;
int64_t LcrGetCircuit(int16_t Id, uint16_t ChNo, uint16_t *Circuit) VLCR_NOEXCEPT;
int64_t LcrSetRange(int16_t Id, uint16_t ChNo, uint16_t Range) VLCR_NOEXCEPT;
int64_t LcrGetRange(int16_t Id, uint16_t ChNo, uint16_t *Range) VLCR_NOEXCEPT;

/* Correction. The value functions work only on a channel whose frequency
 * selector is 0 or 1 and return LCR_E_FREQUENCY_SELECTOR otherwise; values
 * travel bit for bit (NaN payloads, -0.0 and subnormals included). */
int64_t LcrCorrection(int16_t Id, uint16_t ChNo, uint16_t Type) VLCR_NOEXCEPT;
int64_t LcrSetCorrectionEnable(int16_t Id, uint16_t ChNo, uint16_t Type, uint16_t Enable) VLCR_NOEXCEPT;
int64_t LcrGetCorrectionEnable(int16_t Id, uint16_t ChNo, uint16_t Type, uint16_t *Enable) VLCR_NOEXCEPT;
int64_t LcrSetCorrectionValue(int16_t Id, uint16_t ChNo, uint16_t Type, float Value1, float Value2,
                              uint16_t Format) VLCR_NOEXCEPT;
int64_t LcrGetCorrectionValue(int16_t Id, uint16_t ChNo, uint16_t Type, float *Value1, float *Value2,
                              uint16_t Format) VLCR_NOEXCEPT;

/* Timing, trigger synchronisation and contact check. The driver counts the
 * delays in tenths: a set sends trunc(Time * 10) (in double precision), a
 * get returns count / 10, so 0.7 reads back as 0.6. A NaN or an infinity
 * is sent as 0 tenths; values whose tenths do not fit 32 bits are sent as
 * their low 32 bits (-1.5 as 4294967281). The C++ and Python layers and the
 * vlcr tool mean a decimal instead: 0.7 stores 7 tenths, and NaN, infinities
 * and values outside -1048576.0 to 1048576.0 are refused unsent. */
int64_t LcrSetStartDelay(int16_t Id, uint16_t ChNo, float Time) VLCR_NOEXCEPT;
int64_t LcrGetStartDelay(int16_t Id, uint16_t ChNo, float *Time) VLCR_NOEXCEPT;
int64_t LcrSetSignalOutputDelay(int16_t Id, uint16_t ChNo, float Time) VLCR_NOEXCEPT;
int64_t LcrGetSignalOutputDelay(int16_t Id, uint16_t ChNo, float *Time) VLCR_NOEXCEPT;
int64_t LcrSetTriggerSyncEnable(int16_t Id, uint16_t ChNo, uint16_t Enable) VLCR_NOEXCEPT;
int64_t LcrGetTriggerSyncEnable(int16_t Id, uint16_t ChNo, uint16_t *Enable) VLCR_NOEXCEPT;
int64_t LcrSetContactCheck(int16_t Id, uint16_t ChNo, uint16_t ContactCheck) VLCR_NOEXCEPT;
int64_t LcrGetContactCheck(int16_t Id, uint16_t ChNo, uint16_t *ContactCheck) VLCR_NOEXCEPT;

/* One capacitance measurement: capacitance in farads, loss (dissipation
 * factor) and the board's status. At 1 kHz, readings taken in ranges 3 to 7
 * have their loss value compensated; the frequency is asked with
 * LcrGetFrequency after the reading, and when that query fails the reading
 * is returned with LCR_OK and its loss uncompensated, as the board gave it.
 * All three pointers are required. */
int64_t LcrSingleCMeasure(int16_t Id, uint16_t ChNo, float *Capacitance, float *Loss,
                          int32_t *Status) VLCR_NOEXCEPT;

/* Board registers (8, 16 and 32 bits) and device information values. The
 * library gives the addresses, values and information types no meaning.
 * LcrGetCurrentDeviceInfo sends each given *Param (0 for a null pointer)
 * and writes the driver's values back to the given ones. */
int64_t LcrInpB(int16_t Id, uint16_t Address1, uint32_t Address2, uint8_t *Data) VLCR_NOEXCEPT;
int64_t LcrInpW(int16_t Id, uint16_t Address1, uint32_t Address2, uint16_t *Data) VLCR_NOEXCEPT;
int64_t LcrInpD(int16_t Id, uint16_t Address1, uint32_t Address2, uint32_t *Data) VLCR_NOEXCEPT;
int64_t LcrOutB(int16_t Id, uint16_t Address1, uint32_t Address2, uint8_t Data) VLCR_NOEXCEPT;
int64_t LcrOutW(int16_t Id, uint16_t Address1, uint32_t Address2, uint16_t Data) VLCR_NOEXCEPT;
int64_t LcrOutD(int16_t Id, uint16_t Address1, uint32_t Address2, uint32_t Data) VLCR_NOEXCEPT;
int64_t LcrGetCurrentDeviceInfo(int16_t Id, uint16_t InfoType, uint32_t *Param1, uint32_t *Param2,
                                uint32_t *Param3) VLCR_NOEXCEPT;

/* ---- Messages ---------------------------------------------------------- */

/* Writes the message of ErrorCode, NUL-terminated, into ErrorString (at
 * least LCR_ERROR_STRING_SIZE = 97 bytes; 76 hold every English message).
 * Japanese when LANG begins with "ja_JP.", English otherwise; LANG is read at
 * every call. Codes without a message get "Undefined error code(N)". Returns
 * LCR_OK, or LCR_E_BUFFER_ADDRESS for a null ErrorString (nothing written).
 * Needs no device; callable from any thread at any time. */
int64_t LcrGetErrorString(int64_t ErrorCode, char *ErrorString) VLCR_NOEXCEPT;

/* ---- Inert entry points ------------------------------------------------ *
 * Features this library does not carry out. Each returns LCR_OK at once,
 * ignores its arguments (ids are not checked, pointers never read or
 * written, null included), takes no lock and does not read the
 * configuration. */
int64_t LcrSetTrigger(int16_t Id, uint16_t ChNo, uint16_t Trigger) VLCR_NOEXCEPT;
int64_t LcrGetTrigger(int16_t Id, uint16_t ChNo, uint16_t *Trigger) VLCR_NOEXCEPT;
int64_t LcrSetOffsetEnable(int16_t Id, uint16_t ChNo, uint16_t Enable) VLCR_NOEXCEPT;
int64_t LcrGetOffsetEnable(int16_t Id, uint16_t ChNo, uint16_t *Enable) VLCR_NOEXCEPT;
int64_t LcrSetOffsetValue(int16_t Id, uint16_t ChNo, uint16_t Type, uint16_t Format, float Value1,
                          float Value2) VLCR_NOEXCEPT;
int64_t LcrGetOffsetValue(int16_t Id, uint16_t ChNo, uint16_t Type, uint16_t Format, float *Value1,
                          float *Value2) VLCR_NOEXCEPT;
int64_t LcrSetComparatorMode(int16_t Id, uint16_t ChNo, uint16_t Mode) VLCR_NOEXCEPT;
int64_t LcrGetComparatorMode(int16_t Id, uint16_t ChNo, uint16_t *Mode) VLCR_NOEXCEPT;
int64_t LcrSetComparatorParam(int16_t Id, uint16_t ChNo, uint16_t BinNo, uint16_t Kind, float Nominal,
                              float Lower, float Upper, uint16_t Param1, uint16_t Param2) VLCR_NOEXCEPT;
int64_t LcrGetComparatorParam(int16_t Id, uint16_t ChNo, uint16_t BinNo, uint16_t Kind, void *Param1,
                              void *Param2) VLCR_NOEXCEPT;
int64_t LcrStartCMeasure(int16_t Id, uint16_t ChNo) VLCR_NOEXCEPT;
int64_t LcrStopCMeasure(int16_t Id, uint16_t ChNo) VLCR_NOEXCEPT;
int64_t LcrSetEvent(int16_t Id, uint16_t ChNo, uint32_t Event) VLCR_NOEXCEPT;
int64_t LcrGetEvent(int16_t Id, uint16_t ChNo, uint32_t *Event) VLCR_NOEXCEPT;
int64_t LcrSetCallBackProc(int16_t Id, uint16_t ChNo, void *Proc, void *Context) VLCR_NOEXCEPT;
int64_t LcrSetTestOutputSignalEnable(int16_t Id, uint16_t ChNo, uint16_t Enable) VLCR_NOEXCEPT;
int64_t LcrGetTestOutputSignalEnable(int16_t Id, uint16_t ChNo, uint16_t *Enable) VLCR_NOEXCEPT;
int64_t LcrGetSamplingData(int16_t Id, uint16_t ChNo, uint32_t Count, void *Data1, void *Data2) VLCR_NOEXCEPT;
int64_t LcrGetSamplingCount(int16_t Id, uint16_t ChNo, uint32_t *Count) VLCR_NOEXCEPT;
int64_t LcrGetSamplingStatus(int16_t Id, uint16_t ChNo, uint32_t *Status) VLCR_NOEXCEPT;
int64_t LcrResetMemory(int16_t Id, uint16_t Memory) VLCR_NOEXCEPT;
int64_t LcrSavePanel(int16_t Id, uint16_t Panel) VLCR_NOEXCEPT;
int64_t LcrLoadPanel(int16_t Id, uint16_t Panel) VLCR_NOEXCEPT;
int64_t LcrCheckPanel(int16_t Id, uint16_t Panel, void *State) VLCR_NOEXCEPT;
int64_t LcrTimInit(uint64_t Param1, uint64_t Param2, uint64_t Param3) VLCR_NOEXCEPT;
int64_t LcrTimExit(void) VLCR_NOEXCEPT;
int64_t LcrTimReadCount(uint64_t Param) VLCR_NOEXCEPT;

#ifdef __cplusplus
}
#endif
#undef VLCR_NOEXCEPT

#endif /* VLCR_H */
