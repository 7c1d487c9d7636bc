/* qvcore: library state, HDF5 error printing, file access, format names and
   native type normalisation. Plain C declarations. */
#ifndef QV_ACCESS_H
#define QV_ACCESS_H

#include <hdf5.h>

#include "qv_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Library state ---------------------------------------------------- */

/* 1: the library prints its messages to standard error; 0: only the few
   that are printed always. Starts at 0. */
QV_API extern int verbose;
/* Whether HDF5's automatic error printing is on (HDF5's default: 1). */
QV_API extern int errorReportsEnabled;
/* The handler in force when printing was last switched off. */
QV_API extern H5E_auto2_t savedErrorFunc;
QV_API extern void* savedErrorData;

/* Switches HDF5's automatic error printing off, remembering the handler.
   Does nothing while it is already off (the pair does not nest). */
QV_API void suppressErrorReports(void);
/* Puts the remembered handler back whenever printing is off. */
QV_API void restoreErrorReports(void);
/* verbose = 0 and HDF5's error printing off. Call before anything else. */
QV_API void initialiseLibrary(void);
/* 0: quiet; 1: library messages on, HDF5 quiet; any other: both on. */
QV_API void setDebugLevel(int level);
/* The library's messages composed on the calling thread since its last
   clearLibraryMessages, printed or not (verbose decides only the printing),
   one line each ending in "\n": the last 8 KiB of them at most. The text
   belongs to the library and stays as it is until the thread's next call. */
QV_API const char* libraryMessages(void);
/* The lines among them that say why a call failed, for the user (such as a
   refused type class, values in files outside the input's directory, the
   decoder's reason for a damaged chunk), kept the same way. */
QV_API const char* libraryReasons(void);
/* Forgets the messages and reasons kept for the calling thread. */
QV_API void clearLibraryMessages(void);

/* ---- Files -------------------------------------------------------------- */

/* Opens an existing file; mode "r" is read-only, "w", "rw" or "wr" read-write.
   Returns the file handle (the caller closes it) or a negative value. */
QV_API hid_t openDataFile(const char* name, const char* mode);
/* Creates (truncating) a file. Returns its handle or a negative value. */
QV_API hid_t createDataFile(const char* name);
/* H5Fclose; the status is returned. */
QV_API herr_t closeDataFile(hid_t file);

/* ---- Format names ------------------------------------------------------- */

/* A copy of the native type that the format name stands for ("char" ...
   "hbool"), owned by the caller (H5Tclose), or -1. */
QV_API hid_t formatToTypeId(const char* format);
/* The format name of a (native) type: "string", a table name or
   "compound". The string is the caller's, released with free(); none (NULL)
   when the type has no format name. */
QV_API char* typeIdToFormat(hid_t type);
/* Size in bytes of the format's type, or -1 (with a message, always). */
QV_API int formatElementSize(const char* format);
/* 1 when formatToTypeId knows the name, otherwise 0. */
QV_API int isFormatSupported(const char* format);
/* The name of the HDF5 predefined type (or class) that the type equals, such
   as "H5T_STD_I32LE" or "H5T_STRING"; the caller frees it. NULL if none. */
QV_API char* typeIdToTypeName(hid_t type);
/* Names of a string type's padding, character set and base string type;
   the caller frees them. */
QV_API char* stringPadName(hid_t type);
QV_API char* stringCsetName(hid_t type);
QV_API char* stringCtypeName(hid_t type);

/* ---- Native types ------------------------------------------------------- */

/* An equivalent type in the platform's memory layout, owned by the caller
   (H5Tclose), or a negative value. The given handle is neither kept nor
   closed. Array members of compounds keep their rank and extents. */
QV_API hid_t makeNativeType(hid_t type);

/* The working memory of a stream of slabs (streamDatasetSlabs,
   streamSlabsToDataset) when none is given: 256 MiB. */
#define QV_DEFAULT_BUDGET ((size_t)256 << 20)
/* The budget a stream of budget 0 uses: the environment variable
   QV_MEMORY_BUDGET (bytes, or a number followed by K, M or G) where it is
   set to one, else QV_DEFAULT_BUDGET. */
QV_API size_t streamBudget(void);

#ifdef __cplusplus
}
#endif

#endif
