/* ZOR host library stand-in: its C interface for applications (C99 or C++).
 *
 * With zorkel/zorkel.h this is all an application needs: the default system, image buffers and
 * their pixels, PNG, PGM, TIFF, JPEG and BMP files, the last error of the calling thread, how
 * calls run, how many threads parallel work uses, graphic contexts and displays. Every function has C linkage; identifiers are 64-bit integers, 0 (Z_NULL)
 * being no object. A function that fails makes an error report (read it with ZorErrorCode and
 * ZorErrorText) and, when it allocates, answers 0 and writes 0 through its output pointer. */
#ifndef ZOR_ZOR_H
#define ZOR_ZOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZOR_BASIC_TYPES_DEFINED
#define ZOR_BASIC_TYPES_DEFINED
typedef int64_t ZorInt64;
typedef int64_t ZorId;
typedef double ZorDouble;
#endif

/* Built-in objects. */
#define ZOR_DEFAULT_SYSTEM 0x7F000003LL
#define ZOR_DEFAULT_GRAPHIC_CONTEXT 0x7F000002LL

/* Pixel types of the buffers an application allocates. */
#define ZOR_UNSIGNED8 8LL
#define ZOR_UNSIGNED16 16LL
#define ZOR_FLOAT32 0x48000020LL

/* Buffer inquiry items. */
#define ZOR_BANDS 1005LL
#define ZOR_TYPE 1008LL
#define ZOR_SIZE_X 1536LL
#define ZOR_SIZE_Y 1537LL
#define ZOR_PITCH 0x20000000LL      /* samples from a row to the next */
#define ZOR_PITCH_BYTE 0x8000000LL  /* bytes from a row to the next */

/* Error codes of the host's own calls (the module's codes are its own, 21000 and up). */
#define ZOR_ERROR_NONE 0LL
#define ZOR_ERROR_ARGUMENT 1LL /* "Invalid argument." */
#define ZOR_ERROR_FILE 2LL     /* "File error." */
#define ZOR_ERROR_MEMORY 3LL   /* "Not enough memory." */

/* Texts of the last error report. */
#define ZOR_ERROR_FUNCTION 1LL /* the function that failed; "" when the host was not told */
#define ZOR_ERROR_CATEGORY 2LL /* what kind of error, e.g. "Invalid operation." */
#define ZOR_ERROR_MESSAGE 3LL  /* the details */

/* How exported calls run: recorded and replayed (the default: with parameter checking, wrong
 * arguments get a clear report), or directly (the fast path). */
#define ZOR_CALL_RECORDED 0LL
#define ZOR_CALL_DIRECT 1LL

/* ---- System ---------------------------------------------------------------------------------- */

ZorId ZorDefaultSystem(void);

/* ---- Image buffers ----------------------------------------------------------------------------
 * A buffer has 1 or 3 bands of SizeX x SizeY samples of one type; new buffers are all 0. The
 * pixels travel as the caller's array laid out band after band, row after row, SizeX samples of
 * the buffer's type per row, ZorBufferDataSize bytes in all. */

ZorId ZorBufferAlloc(ZorId SystemId, ZorInt64 Bands, ZorInt64 SizeX, ZorInt64 SizeY, ZorInt64 Type,
                     ZorId* BufferIdPtr);
void ZorBufferFree(ZorId BufferId);
/* The value of an item (ZOR_SIZE_X, ...); 0 with an error report for what is not a buffer. */
ZorInt64 ZorBufferInquire(ZorId BufferId, ZorInt64 Item);
size_t ZorBufferDataSize(ZorId BufferId);
/* Both answer 1 when done, 0 (with an error report) unless SizeBytes is ZorBufferDataSize. */
int ZorBufferPut(ZorId BufferId, const void* DataPtr, size_t SizeBytes);
int ZorBufferGet(ZorId BufferId, void* DataPtr, size_t SizeBytes);

/* ---- Image files ------------------------------------------------------------------------------
 * Load: a PNG, binary PGM, TIFF, JPEG or BMP file (recognised by its first bytes) into a new
 * unsigned 8-bit or 16-bit buffer of 1 band (grey) or 3 bands (colour). Save: an unsigned 8-bit
 * or 16-bit buffer, as the name's extension says: ".png" or ".tif"/".tiff" (1 or 3 bands, 8 or
 * 16 bits), ".pgm" (1 band), ".jpg"/".jpeg" or ".bmp" (1 or 3 bands, 8 bits). File names are
 * UTF-8. The find takes 1-band 8-bit images: to read any picture as grey, allocate a 1-band
 * ZOR_UNSIGNED8 buffer of the file's size and load the file into it (ZorImageLoadInto). */

ZorId ZorImageLoad(const char* FileName, ZorId SystemId, ZorId* BufferIdPtr);
int ZorImageSave(ZorId BufferId, const char* FileName);
/* ZOR_SIZE_X, ZOR_SIZE_Y or ZOR_BANDS of an image file (the file is read); 0 (with an error
 * report) for a file that cannot be read or another item. */
ZorInt64 ZorImageFileInquire(const char* FileName, ZorInt64 Item);
/* Loads an image file into an existing buffer, over the common size, converted to the buffer's
 * type and bands: a colour file into 1 band gives the mean of red, green and blue (rounded, halves
 * up), a grey file into 3 bands the grey in each. 1 when done; 0 (with an error report, the buffer
 * as it was) when the file cannot be read. */
int ZorImageLoadInto(const char* FileName, ZorId BufferId);
/* Copies the samples of a buffer into another, converted to the destination's type (rounded and
 * saturated), over the smaller size. Band b of the destination takes band b of the source, or
 * band 0 when the source has fewer bands: a grey buffer into a 3-band one makes the colour copy
 * to draw results on. 1 when done, 0 (with an error report) when either is not a buffer. */
int ZorBufferCopy(ZorId SourceBufferId, ZorId DestinationBufferId);

/* ---- Errors -----------------------------------------------------------------------------------
 * The host keeps the last error report of each thread, from the host's calls and from modules. */

/* Code of the calling thread's last report; ZOR_ERROR_NONE when none since the last clear. */
ZorInt64 ZorErrorCode(void);
/* A text of that report (ZOR_ERROR_FUNCTION, _CATEGORY or _MESSAGE), in UTF-8; "" when there is
 * none. The text stays valid until the thread asks for the same item again. */
const char* ZorErrorText(ZorInt64 Item);
void ZorErrorClear(void);
/* Non-zero: every report is printed to standard error as it is made, with the function that
 * failed (also switched on by the environment variable ZOR_PRINT_ERRORS=1). */
void ZorErrorPrint(int On);

/* ---- Calls ------------------------------------------------------------------------------------ */

void ZorCallMode(ZorInt64 Mode); /* ZOR_CALL_RECORDED or ZOR_CALL_DIRECT */
void ZorParameterChecking(int On);

/* ---- Multi-processing --------------------------------------------------------------------------
 * Parallel work (the edge extraction of models and targets, the preprocess, the controlled find's
 * voting) runs on the host's pool of worker threads, in as many parts as the worker count allows;
 * the results are the same with any count. Items of ZorMPControl and ZorMPInquire, for the whole
 * process:
 *   ZOR_MP_USE      ZOR_ENABLE (the start) or ZOR_DISABLE: everything runs on the calling thread.
 *   ZOR_MP_THREADS  the worker count, 1 to 1024, or ZOR_DEFAULT (the start): every hardware
 *                   thread of the machine. The inquiry answers the count in effect.
 * ZorMPControl answers 1 when done, 0 (with an error report) for another item or value. */
#define ZOR_MP_USE 1LL
#define ZOR_MP_THREADS 2LL
#define ZOR_DEFAULT 0x10000000LL
int ZorMPControl(ZorInt64 Item, ZorInt64 Value);
ZorInt64 ZorMPInquire(ZorInt64 Item);

/* ---- Graphic contexts -------------------------------------------------------------------------
 * A graphic context holds the drawing colour (255 when allocated). Clearing fills an image
 * buffer's every band with the colour, or empties a graphic list, the other destination of a
 * drawing (ZkelDraw draws into either); an application reads a drawing back with ZorBufferGet
 * or counts the records of a list. */

ZorId ZorGraphicAlloc(ZorId SystemId, ZorId* GraphicContextIdPtr);
void ZorGraphicFree(ZorId GraphicContextId);
void ZorGraphicColor(ZorId GraphicContextId, ZorDouble Color);
ZorDouble ZorGraphicInquireColor(ZorId GraphicContextId);
void ZorGraphicClear(ZorId GraphicContextId, ZorId DestinationId);
ZorId ZorGraphicListAlloc(ZorId SystemId, ZorId* GraphicListIdPtr);
void ZorGraphicListFree(ZorId GraphicListId);
ZorInt64 ZorGraphicListCount(ZorId GraphicListId);

/* Items of a graphic context: ZOR_GRAPHIC_UNITS (ZOR_UNITS_PIXEL, the start value, or
 * ZOR_UNITS_WORLD), the scales (1.0 at the start) and offsets (0.0) of its transform: a
 * coordinate goes to destination pixel round((coordinate - offset) x scale). */
#define ZOR_GRAPHIC_UNITS 121LL
#define ZOR_GRAPHIC_SCALE_X 1203LL
#define ZOR_GRAPHIC_SCALE_Y 1204LL
#define ZOR_GRAPHIC_OFFSET_X 1205LL
#define ZOR_GRAPHIC_OFFSET_Y 1206LL
#define ZOR_UNITS_PIXEL 0x1000LL
#define ZOR_UNITS_WORLD 0x2000LL
void ZorGraphicControl(ZorId GraphicContextId, ZorInt64 Item, ZorDouble Value);
ZorDouble ZorGraphicInquire(ZorId GraphicContextId, ZorInt64 Item);
/* A line between two points in the context's units, into an image buffer or a graphic list. */
void ZorGraphicLine(ZorId GraphicContextId, ZorId DestinationId, ZorDouble X1, ZorDouble Y1, ZorDouble X2,
                    ZorDouble Y2);
/* Record Index (0 .. count - 1) of a graphic list: its colour, and its segment's ends in
 * destination pixels (X1, Y1, X2, Y2 into Ends[4]). 0 when there is no such record. */
int ZorGraphicListRecord(ZorId GraphicListId, ZorInt64 Index, ZorDouble* ColorPtr, ZorInt64* Ends);
/* Paints the records of a graphic list into an image buffer. */
void ZorGraphicListDraw(ZorId GraphicListId, ZorId ImageBufId);

/* ---- Displays ---------------------------------------------------------------------------------
 * A display shows an image buffer in a window of the host's window layer: one band as grey,
 * three as colour, with the display's overlay on top (a buffer of three bands, the selected
 * buffer's size, whose pixels other than black show over the image) and an attached graphic list
 * above it, zoomed (factor n >= 1 enlarges n times, -n reduces n times) and panned (the image
 * pixel at the window's top-left corner). ZorDisplayWindow makes the display a window of the given
 * client size and shows the buffer in it; the window belongs to the display. Colours of the form
 * 0x40BBGGRR are direct colours (ZOR_COLOR below) for the overlay, the graphic list, and for
 * drawing into three-band buffers; a one-band buffer takes their grey mean. */
#define ZOR_COLOR(Red, Green, Blue) ((ZorDouble)(0x40000000LL | ((ZorInt64)(Blue) << 16) | ((ZorInt64)(Green) << 8) | (ZorInt64)(Red)))
#define ZOR_DISPLAY_OVERLAY 1106LL      /* inquiry: the overlay buffer */
#define ZOR_DISPLAY_GRAPHIC_LIST 10562LL /* control: a graphic list drawn on top (0 detaches) */
#define ZOR_DISPLAY_UPDATES 3199LL      /* control: ZOR_ENABLE (the start) or ZOR_DISABLE repaints */
#define ZOR_DISPLAY_ZOOM_X 158LL        /* inquiry: the zoom factors and the pan */
#define ZOR_DISPLAY_ZOOM_Y 159LL
#define ZOR_DISPLAY_PAN_X 156LL
#define ZOR_DISPLAY_PAN_Y 157LL
#define ZOR_ENABLE (-9997LL)
#define ZOR_DISABLE (-9999LL)

ZorId ZorDisplayAlloc(ZorId SystemId, ZorId* DisplayIdPtr);
/* Frees the display, its overlay and its window. */
void ZorDisplayFree(ZorId DisplayId);
/* Answers 1 when the window shows the buffer, 0 (with an error report) when refused. Title is UTF-8. */
int ZorDisplayWindow(ZorId DisplayId, ZorId BufferId, ZorInt64 ClientWidth, ZorInt64 ClientHeight, const char* Title);
void ZorDisplayZoom(ZorId DisplayId, ZorDouble FactorX, ZorDouble FactorY);
void ZorDisplayPan(ZorId DisplayId, ZorDouble X, ZorDouble Y);
void ZorDisplayControl(ZorId DisplayId, ZorInt64 Item, ZorDouble Value);
ZorDouble ZorDisplayInquire(ZorId DisplayId, ZorInt64 Item);
/* Paints what is pending and writes the window's client area as a PNG file; 1 when done. */
int ZorDisplaySave(ZorId DisplayId, const char* FileName);
/* Runs the window's messages for the given time (0: only what is pending), so that a presenter
 * of the window layer shows the display live; 1 while the window lives. */
int ZorDisplayShow(ZorId DisplayId, ZorInt64 Milliseconds);

/* Every sample of every band of a buffer to a value (a direct colour: its parts, see above). */
void ZorBufferClear(ZorId BufferId, ZorDouble Value);
/* A text (ASCII; other characters show as '?') in the built-in 5 x 7 font, in cells of 6 x 8
 * pixels, its top-left at (X, Y), into an image buffer or, as one graphic, into a graphic list. */
void ZorGraphicText(ZorId GraphicContextId, ZorId DestinationId, ZorDouble X, ZorDouble Y, const char* Text);
/* Number of graphics of a list: each drawing call into it is one, however many records it has. */
ZorInt64 ZorGraphicListGraphics(ZorId GraphicListId);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_ZOR_H */
