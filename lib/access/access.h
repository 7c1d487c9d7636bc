/* qvcore: library state, HDF5 error printing, file access, format names and
   native type normalisation. Plain C declarations. */
#ifndef QV_ACCESS_H
#define QV_ACCESS_H

#include <hdf5.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Library state ---------------------------------------------------- */

/* 1: the library prints its messages to standard error; 0: only the few
   that are printed always. Starts at 0. */
extern int verbose;
/* Whether HDF5's automatic error printing is on (HDF5's default: 1). */
extern int errorReportsEnabled;
/* The handler in force when printing was last switched off. */
extern H5E_auto2_t savedErrorFunc;
extern void* savedErrorData;

/* Switches HDF5's automatic error printing off, remembering the handler.
   Does nothing while it is already off (the pair does not nest). */
void suppressErrorReports(void);
/* Puts the remembered handler back whenever printing is off. */
void restoreErrorReports(void);
/* verbose = 0 and HDF5's error printing off. Call before anything else. */
void initialiseLibrary(void);
/* 0: quiet; 1: library messages on, HDF5 quiet; any other: both on. */
void setDebugLevel(int level);

/* ---- Files -------------------------------------------------------------- */

/* Opens an existing file; mode "r" is read-only, "w", "rw" or "wr" read-write.
   Returns the file handle (the caller closes it) or a negative value. */
hid_t openDataFile(const char* name, const char* mode);
/* Creates (truncating) a file. Returns its handle or a negative value. */
hid_t createDataFile(const char* name);
/* H5Fclose; the status is returned. */
herr_t closeDataFile(hid_t file);

/* ---- Format names ------------------------------------------------------- */

/* A copy of the native type that the format name stands for ("char" ...
   "hbool"), owned by the caller (H5Tclose), or -1. */
hid_t formatToTypeId(const char* format);
/* The format name of a (native) type: "string", a table name or
   "compound". The string is the caller's, released with free(); none (NULL)
   when the type has no format name. */
char* typeIdToFormat(hid_t type);
/* Size in bytes of the format's type, or -1 (with a message, always). */
int formatElementSize(const char* format);
/* 1 when formatToTypeId knows the name, otherwise 0. */
int isFormatSupported(const char* format);
/* The name of the HDF5 predefined type (or class) that the type equals, such
   as "H5T_STD_I32LE" or "H5T_STRING"; the caller frees it. NULL if none. */
char* typeIdToTypeName(hid_t type);
/* Names of a string type's padding, character set and base string type;
   the caller frees them. */
char* stringPadName(hid_t type);
char* stringCsetName(hid_t type);
char* stringCtypeName(hid_t type);

/* ---- Native types ------------------------------------------------------- */

/* An equivalent type in the platform's memory layout, owned by the caller
   (H5Tclose), or a negative value. The given handle is neither kept nor
   closed. Array members of compounds keep their rank and extents. */
hid_t makeNativeType(hid_t type);

#ifdef __cplusplus
}
#endif

#endif
