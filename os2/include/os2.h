/* os2.h - the OS/2 API subset that this system uses, declared for 64-bit Linux.
 *
 * Widths follow OS/2: ULONG, LONG, BOOL and APIRET are 32 bits, handles are 32-bit values that
 * index the tables of their library, never raw pointers. PVOID, MPARAM, MRESULT and function
 * pointers are pointer-sized.
 *
 * Sections, as on OS/2: INCL_BASE (= INCL_DOS), INCL_PM (= INCL_WIN + INCL_GPI), INCL_OS2MM.
 * The finer INCL_DOS... / INCL_WIN... / INCL_GPI... switches select their whole section.
 * INCL_DOSERRORS and INCL_ERRORS give the error codes. The base types are always declared.
 */
#ifndef OS2_H_INCLUDED
#define OS2_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

/* ---- section switches ---------------------------------------------------------------- */
#if defined(INCL_BASE)
#  define INCL_DOS
#endif
#if defined(INCL_PM)
#  define INCL_WIN
#  define INCL_GPI
#endif
#if defined(INCL_ERRORS)
#  define INCL_DOSERRORS
#  define INCL_WINERRORS
#endif
#if defined(INCL_DOSMODULEMGR) || defined(INCL_DOSRESOURCES) || defined(INCL_DOSFILEMGR) || \
    defined(INCL_DOSMEMMGR) || defined(INCL_DOSPROCESS) || defined(INCL_DOSMISC) ||         \
    defined(INCL_DOSDATETIME)
#  ifndef INCL_DOS
#    define INCL_DOS
#  endif
#endif
#if defined(INCL_WINWINDOWMGR) || defined(INCL_WINMESSAGEMGR) || defined(INCL_WININPUT) || \
    defined(INCL_WINRECTANGLES) || defined(INCL_WINSYS) || defined(INCL_WINPOINTERS) ||    \
    defined(INCL_WINERRORS) || defined(INCL_WINSTDDRAG)
#  ifndef INCL_WIN
#    define INCL_WIN
#  endif
#endif
#if defined(INCL_GPIBITMAPS) || defined(INCL_GPILOGCOLORTABLE) || defined(INCL_GPIPRIMITIVES) || \
    defined(INCL_GPICONTROL)
#  ifndef INCL_GPI
#    define INCL_GPI
#  endif
#endif
#if defined(INCL_MCIOS2) || defined(INCL_MACHDR)
#  ifndef INCL_OS2MM
#    define INCL_OS2MM
#  endif
#endif
#if defined(INCL_WIN) || defined(INCL_GPI)
#  ifndef INCL_WINERRORS
#    define INCL_WINERRORS
#  endif
#endif

#ifdef __cplusplus
/* Functions declared between these two markers keep plain C names in C++, so a library can be
   written in one language and called or looked up by name from the other. In C both markers expand
   to nothing, so the same prototypes serve both. */
#  define OS2_EXTERN_C_BEGIN extern "C" {
#  define OS2_EXTERN_C_END   }
#else
#  define OS2_EXTERN_C_BEGIN
#  define OS2_EXTERN_C_END
#endif

/* ---- base types ----------------------------------------------------------------------- */
#define APIENTRY
#define EXPENTRY
#define APIENTRY16
#define FAR
#define NEAR
#define VOID void

/* Built on uint32_t because unsigned long is 64 bits wide on 64-bit Linux. A variable declared as
   unsigned long is therefore not a ULONG, and its address does not fit a PULONG parameter. */
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
/* BYTE and UCHAR name one type, so C++ overloads or template specialisations cannot tell them
   apart. CHAR below is plain char, a distinct type whose signedness depends on the target. */
typedef uint8_t UCHAR;
typedef char CHAR;
/* A 32-bit integer, not the C++ bool: a nonzero value other than 1 is still true in a condition
   but is unequal to TRUE. Test it as a condition instead of comparing it with TRUE. */
typedef uint32_t BOOL;
/* Zero means success here (NO_ERROR), the reverse of the BOOL results of the Win and Gpi calls,
   where zero is FALSE. A condition copied from one family to the other has to be inverted. */
typedef ULONG APIRET;
typedef ULONG ERRORID;

/* Points at exactly four bytes. A callee that writes through it leaves the upper half of a 64-bit
   variable untouched, which is why output variables must be declared ULONG. */
typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef USHORT *PUSHORT;
typedef SHORT *PSHORT;
typedef BYTE *PBYTE;
typedef UCHAR *PUCHAR;
typedef CHAR *PCHAR;
typedef CHAR *PCH;
/* Used for text that comes with an explicit count, as in WinDrawText, whereas PCSZ below marks
   text that ends in a null character. */
typedef const CHAR *PCCH;
typedef BOOL *PBOOL;
/* Writable text; string literals belong in a PCSZ. Writing const PSZ does not help, since it makes
   the pointer constant and not the characters. */
typedef char *PSZ;
typedef const char *PCSZ;
typedef void *PVOID;
typedef PVOID *PPVOID;
typedef const void *CPVOID;

#ifndef TRUE
#  define TRUE 1
#endif
#ifndef FALSE
#  define FALSE 0
#endif
#ifndef NULL
/* stddef.h, included above, already defines NULL, so this fallback takes effect only if something
   has undefined it since. */
#  define NULL 0
#endif

/* The handle types below are all this one integer type. The compiler accepts an HPS where an HWND
   is wanted, and C++ overloads cannot separate them, so mixed-up handle arguments go unnoticed at
   compile time. */
typedef ULONG LHANDLE;
typedef LHANDLE HWND, HAB, HPS, HDC, HMQ, HMODULE, HBITMAP, HFILE, HPOINTER, HRGN, HLIB;
typedef HWND *PHWND;
typedef HMODULE *PHMODULE;
typedef HFILE *PHFILE;
typedef ULONG PID, TID;
/* An integer zero, not a pointer, in keeping with handles that are 32-bit numbers. Use it for
   handles and keep NULL for pointers. */
#define NULLHANDLE ((LHANDLE)0)

/* Pointer-sized so that one message parameter can carry either an address or packed integers.
   Nothing in the value says which, so sender and receiver have to agree per message and use
   matching MPFROM and FROMMP macros. */
typedef void *MPARAM;
typedef MPARAM *PMPARAM;
/* The same type as MPARAM, so the compiler does not notice if an MR macro is used where an MP
   macro was meant. */
typedef void *MRESULT;
typedef MRESULT *PMRESULT;

/* The signature of a window procedure, as WinRegisterClass takes it. WinSendMsg and
   WinDefWindowProc take the same four arguments and return the same type, so values pass from one
   to the next without conversion. */
typedef MRESULT(EXPENTRY *PFNWP)(HWND, ULONG, MPARAM, MPARAM);
/* A placeholder signature for an address found at run time. Cast it to the real type before the
   call: TmAdd in the test module takes two ints, and calling it through an uncast PFN is undefined
   behaviour. */
typedef int(APIENTRY *PFN)(void);
typedef PFN *PPFN;

/* ---- value helpers -------------------------------------------------------------------- */
#define MAKEULONG(l, h)  ((ULONG)(((USHORT)(l)) | ((ULONG)((USHORT)(h))) << 16))
/* Packs like MAKEULONG and then reads the 32 bits as signed, so the high half sets the sign:
   MAKELONG(10, 0xFFFF) is 0xFFFF000A, which is -65526. */
#define MAKELONG(l, h)   ((LONG)MAKEULONG(l, h))
/* Each argument is cut to a byte first, so stray upper bits or a sign extension of l cannot spill
   into the high byte. The low byte comes first: MAKEUSHORT(0x34, 0x12) is 0x1234. */
#define MAKEUSHORT(l, h) ((USHORT)(((BYTE)(l)) | ((USHORT)((BYTE)(h))) << 8))
#define LOUSHORT(l)      ((USHORT)((ULONG)(l)))
/* The cast to ULONG comes before the shift, so a wider argument loses its upper 32 bits and a
   negative one is not shifted arithmetically. HIUSHORT(0x12345678) is 0x1234 and HIUSHORT(-2) is
   0xFFFF. The result is unsigned. */
#define HIUSHORT(l)      ((USHORT)(((ULONG)(l) >> 16) & 0xffff))
#define LOBYTE(w)        ((BYTE)(w))
#define HIBYTE(w)        ((BYTE)(((USHORT)(w) >> 8) & 0xff))

#define MPVOID                     ((MPARAM)0)
/* Keeps the full pointer width. Sending an address through MPFROMLONG instead would cut it to 32
   bits. */
#define MPFROMP(p)                 ((MPARAM)(void *)(p))
/* Going through uintptr_t widens the 32-bit handle with zeros before it becomes a pointer-sized
   value; HWNDFROMMP reverses this by dropping the upper half. */
#define MPFROMHWND(hwnd)           ((MPARAM)(uintptr_t)(ULONG)(hwnd))
#define MPFROMCHAR(ch)             ((MPARAM)(uintptr_t)(USHORT)(ch))
/* The cast to USHORT drops the sign: MPFROMSHORT(-2) carries 0xFFFE, with the remaining bits zero.
   A receiver that expects a signed number must cast the result of SHORT1FROMMP to SHORT. */
#define MPFROMSHORT(s)             ((MPARAM)(uintptr_t)(USHORT)(s))
/* s1 goes to the low word and s2 to the high word, so SHORT1FROMMP and SHORT2FROMMP return them in
   the same order. */
#define MPFROM2SHORT(s1, s2)       ((MPARAM)(uintptr_t)MAKEULONG(s1, s2))
/* Layout from the low end: s in bits 0 to 15, uch1 in 16 to 23, uch2 in 24 to 31. The receiver
   reads them with SHORT1FROMMP, CHAR3FROMMP and CHAR4FROMMP. */
#define MPFROMSH2CH(s, uch1, uch2) ((MPARAM)(uintptr_t)MAKEULONG(s, MAKEUSHORT(uch1, uch2)))
/* A negative number is zero-extended, not sign-extended: MPFROMLONG(-1) is 0x00000000FFFFFFFF. It
   therefore differs from (MPARAM)-1 when the two are compared as pointers. */
#define MPFROMLONG(l)              ((MPARAM)(uintptr_t)(ULONG)(l))

#define PVOIDFROMMP(mp)  ((void *)(mp))
#define HWNDFROMMP(mp)   ((HWND)(ULONG)(uintptr_t)(mp))
/* Byte 1 is the lowest one. For a parameter holding 0x44332211 the four macros give 0x11, 0x22,
   0x33 and 0x44; the final cast discards whatever lies above the chosen byte. */
#define CHAR1FROMMP(mp)  ((UCHAR)(uintptr_t)(mp))
#define CHAR2FROMMP(mp)  ((UCHAR)((uintptr_t)(mp) >> 8))
#define CHAR3FROMMP(mp)  ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp)  ((UCHAR)((uintptr_t)(mp) >> 24))
#define SHORT1FROMMP(mp) ((USHORT)(ULONG)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((ULONG)(uintptr_t)(mp) >> 16))
/* Yields a ULONG despite the LONG in its name. Assign or cast it to LONG before testing for a
   negative value, or the test is never true. */
#define LONGFROMMP(mp)   ((ULONG)(uintptr_t)(mp))

#define MRFROMP(p)           ((MRESULT)(void *)(p))
#define MRFROMSHORT(s)       ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)(uintptr_t)MAKEULONG(s1, s2))
#define MRFROMLONG(l)        ((MRESULT)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMR(mr)      ((void *)(mr))
#define SHORT1FROMMR(mr)     ((USHORT)(uintptr_t)(mr))
/* The shift acts on the full pointer width and the cast then keeps 16 bits, so the result is bits
   16 to 31 whatever the upper half of the value holds. */
#define SHORT2FROMMR(mr)     ((USHORT)((uintptr_t)(mr) >> 16))
#define LONGFROMMR(mr)       ((ULONG)(uintptr_t)(mr))

/* ---- geometry ------------------------------------------------------------------------- */
typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
  /* The four fields have the layout of two consecutive POINTLs, (xLeft, yBottom) and then (xRight,
     yTop), so their order matters to code that treats a rectangle as a pair of points. In PM
     coordinates y grows upwards, so yTop is the larger y of a rectangle that is not empty. */
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL, *PRECTL;

typedef struct _SIZEL {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL;

typedef struct _RGB {
  /* Blue comes first in memory. With byte fields only, the structure is 3 bytes long and has no
     padding, so an array of them advances by 3 bytes per entry. */
  BYTE bBlue;
  BYTE bGreen;
  BYTE bRed;
} RGB, *PRGB;

typedef struct _RGB2 {
  /* Same colour order as RGB, with a fourth byte that brings each entry to 4 bytes. Read as a
     little-endian ULONG, blue 0x10, green 0x20, red 0x30 and options 0 give 0x00302010, the
     0xRRGGBB form of a colour value. */
  BYTE bBlue;
  BYTE bGreen;
  BYTE bRed;
  BYTE fcOptions;
} RGB2, *PRGB2;

/* ---- error codes ---------------------------------------------------------------------- */
#define NO_ERROR 0
#if defined(INCL_DOSERRORS) || defined(INCL_DOS)
/* Defined for INCL_DOS as well as for INCL_DOSERRORS, so code that calls DOSCALLS needs no second
   switch, and code that merely interprets codes can do without the prototypes. */
#  define ERROR_INVALID_FUNCTION     1
#  define ERROR_FILE_NOT_FOUND       2
#  define ERROR_PATH_NOT_FOUND       3
#  define ERROR_TOO_MANY_OPEN_FILES  4
#  define ERROR_ACCESS_DENIED        5
#  define ERROR_INVALID_HANDLE       6
#  define ERROR_NOT_ENOUGH_MEMORY    8
#  define ERROR_INVALID_ACCESS       12
#  define ERROR_INVALID_DATA         13
#  define ERROR_INVALID_DRIVE        15
#  define ERROR_NOT_READY            21
#  define ERROR_WRITE_FAULT          29
#  define ERROR_READ_FAULT           30
#  define ERROR_GEN_FAILURE          31
#  define ERROR_SHARING_VIOLATION    32
#  define ERROR_LOCK_VIOLATION       33
#  define ERROR_HANDLE_EOF           38
#  define ERROR_NOT_SUPPORTED        50
#  define ERROR_FILE_EXISTS          80
#  define ERROR_CANNOT_MAKE          82
#  define ERROR_INVALID_PARAMETER    87
#  define ERROR_OPEN_FAILED          110
#  define ERROR_BUFFER_OVERFLOW      111
#  define ERROR_DISK_FULL            112
#  define ERROR_INVALID_NAME         123
#  define ERROR_INVALID_LEVEL        124
#  define ERROR_MOD_NOT_FOUND        126
#  define ERROR_PROC_NOT_FOUND       127
#  define ERROR_NEGATIVE_SEEK        131
#  define ERROR_DIR_NOT_EMPTY        145
#  define ERROR_INVALID_ORDINAL      182
#  define ERROR_ALREADY_EXISTS       183
#  define ERROR_BAD_EXE_FORMAT       193
#  define ERROR_ENVVAR_NOT_FOUND     203
#  define ERROR_FILENAME_EXCED_RANGE 206
#  define ERROR_DOSSUB_SHRINK        310
#  define ERROR_DOSSUB_NOMEM         311
#  define ERROR_DOSSUB_OVERLAP       312
#  define ERROR_DOSSUB_BADSIZE       313
#  define ERROR_DOSSUB_BADFLAG       314
#  define ERROR_DOSSUB_BADSELECTOR   315
#  define ERROR_INVALID_ADDRESS      487
/* Lies outside the run 310 to 315 of the other DOSSUB codes, so a range test over that run misses
   it. */
#  define ERROR_DOSSUB_CORRUPTED     532
#  define ERROR_INVALID_RESOURCE_ID  1814
#endif

/* ==== DOSCALLS =========================================================================== */
#if defined(INCL_DOS)

typedef struct _FDATE {
  /* The three bit-fields add up to 16 bits and share one USHORT. With the usual low-bits-first
     layout, 15 March 2024 is day 15, month 3, year 44, or 0x586F. Seven bits of year reach from
     1980 to 2107. */
  USHORT day : 5;
  USHORT month : 4;
  USHORT year : 7; /* since 1980 */
} FDATE, *PFDATE;

typedef struct _FTIME {
  /* Counts units of two seconds, 0 to 29, because five bits cannot hold 59; an odd second is lost.
     13:45:30 is stored as 15, 45 and 13, or 0x6DAF with low bits first. */
  USHORT twosecs : 5;
  USHORT minutes : 6;
  USHORT hours : 5;
} FTIME, *PFTIME;

typedef struct _FILESTATUS3 {
  /* Six packed 16-bit values take 12 bytes, so the ULONGs that follow are already aligned and the
     structure is 24 bytes without padding. */
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  /* 32 bits wide, so sizes of 4 GiB and more cannot be represented here. */
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
} FILESTATUS3, *PFILESTATUS3;

/* The structure is left undefined on purpose of the type system: callers can pass or store such a
   pointer, but cannot create or look into the object. */
typedef struct _EAOP2 *PEAOP2;

/* DosOpen: fsOpenFlags */
#  define OPEN_ACTION_FAIL_IF_EXISTS    0x0000
/* The low hex digit chooses what happens to an existing file and the next digit what happens if
   there is none, so take one value from each group. OPEN_IF_EXISTS with CREATE_IF_NEW is 0x0011.
   Both FAIL values are zero and cannot be tested with a bitwise AND. */
#  define OPEN_ACTION_OPEN_IF_EXISTS    0x0001
#  define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#  define OPEN_ACTION_FAIL_IF_NEW       0x0000
#  define OPEN_ACTION_CREATE_IF_NEW     0x0010
/* DosOpen: fsOpenMode */
#  define OPEN_ACCESS_READONLY          0x0000
/* The access values form a small enumeration, not separate bits: read-only is 0 and read-write is
   2, not 1 combined with 0. Isolate the field and compare it. */
#  define OPEN_ACCESS_WRITEONLY         0x0001
#  define OPEN_ACCESS_READWRITE         0x0002
/* The share modes are numbers 1 to 4 in the second hex digit. DENYREAD (0x30) contains the bits of
   both DENYREADWRITE and DENYWRITE, so mask with 0x70 and compare instead of testing a bit. */
#  define OPEN_SHARE_DENYREADWRITE      0x0010
#  define OPEN_SHARE_DENYWRITE          0x0020
#  define OPEN_SHARE_DENYREAD           0x0030
#  define OPEN_SHARE_DENYNONE           0x0040
#  define OPEN_FLAGS_NOINHERIT          0x0080
#  define OPEN_FLAGS_SEQUENTIAL         0x0100
#  define OPEN_FLAGS_RANDOM             0x0200
/* Exactly OPEN_FLAGS_SEQUENTIAL and OPEN_FLAGS_RANDOM together, so a test for either bit also
   matches this value. */
#  define OPEN_FLAGS_RANDOMSEQUENTIAL   0x0300
#  define OPEN_FLAGS_NO_CACHE           0x1000
#  define OPEN_FLAGS_FAIL_ON_ERROR      0x2000
#  define OPEN_FLAGS_WRITE_THROUGH      0x4000
#  define OPEN_FLAGS_DASD               0x8000
/* DosOpen: pulAction */
#  define FILE_EXISTED                  0x0001
/* The results are distinct values: FILE_TRUNCATED is 3 and shares bits with both others, so
   compare with == and do not mask. */
#  define FILE_CREATED                  0x0002
#  define FILE_TRUNCATED                0x0003
/* file attributes */
#  define FILE_NORMAL                   0x0000
/* From here on the attributes are single bits that can be combined. FILE_NORMAL is zero, so it
   means that none of them is set. */
#  define FILE_READONLY                 0x0001
#  define FILE_HIDDEN                   0x0002
#  define FILE_SYSTEM                   0x0004
#  define FILE_DIRECTORY                0x0010
#  define FILE_ARCHIVED                 0x0020
/* DosSetFilePtr */
#  define FILE_BEGIN                    0
#  define FILE_CURRENT                  1
#  define FILE_END                      2
/* DosQueryFileInfo levels */
#  define FIL_STANDARD                  1
#  define FIL_QUERYEASIZE               2
#  define FIL_QUERYEASFROMLIST          3
#  define FIL_QUERYFULLNAME             5
/* DosCopy */
#  define DCPY_EXISTING                 0x0001
#  define DCPY_APPEND                   0x0002
#  define DCPY_FAILEAS                  0x0004
/* DosAllocMem */
#  define PAG_READ                      0x0001
#  define PAG_WRITE                     0x0002
#  define PAG_EXECUTE                   0x0004
#  define PAG_GUARD                     0x0008
#  define PAG_COMMIT                    0x0010
#  define PAG_DECOMMIT                  0x0020
#  define OBJ_TILE                      0x0040
#  define PAG_DEFAULT                   0x0400
/* The mask of the three access bits, 0x0007. It leaves out guard, commit and the other allocation
   flags, so it can separate access rights from the rest of a flag word. */
#  define fPERM                         (PAG_EXECUTE | PAG_READ | PAG_WRITE)
/* DosSubSetMem */
#  define DOSSUB_INIT                   0x0001
#  define DOSSUB_GROW                   0x0002
#  define DOSSUB_SPARSE_OBJ             0x0004
#  define DOSSUB_SERIALIZE              0x0008
/* resource types */
#  define RT_POINTER                    1
#  define RT_BITMAP                     2
#  define RT_MENU                       3
#  define RT_DIALOG                     4
#  define RT_STRING                     5
#  define RT_FONTDIR                    6
#  define RT_FONT                       7
#  define RT_ACCELTABLE                 8
/* The test module derives its own RT_SOUND from this value by adding 1000, giving 1009, well clear
   of the types listed here. Changing it would change that number too. */
#  define RT_RCDATA                     9

#  define CCHMAXPATH     260
#  define CCHMAXPATHCOMP 256

/* C linkage covers the prototypes below; their types are defined before it because linkage does
   not affect layouts. */
OS2_EXTERN_C_BEGIN
/* modules */
APIRET APIENTRY DosLoadModule(PSZ pszFailName, ULONG cbFailName, PCSZ pszModName, PHMODULE phmod);
APIRET APIENTRY DosFreeModule(HMODULE hmod);
/* The address comes back as a PFN, so the caller has to know the real signature and cast. For a
   C++ function without C linkage, such as tmScale in the test module, the symbol name is the
   mangled one and not the source spelling. */
APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN *ppfn);
APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);
APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod);
/* The result is a pointer stored through ppb, to be given back with DosFreeResource. The size is
   not reported here; DosQueryResourceSize supplies it for the same module, type and name. */
APIRET APIENTRY DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PPVOID ppb);
APIRET APIENTRY DosFreeResource(PVOID pb);
/* Takes the type before the id, as DosGetResource does; both are ULONGs, so a swap compiles.
   TmResourceCount in the test module counts the calls that return 0 over three ids and two types,
   which gives a result from 0 to 6. */
APIRET APIENTRY DosQueryResourceSize(HMODULE hmod, ULONG idt, ULONG idn, PULONG pulsize);
/* environment, process */
APIRET APIENTRY DosScanEnv(PCSZ pszName, PCSZ *ppszValue);
APIRET APIENTRY DosSleep(ULONG msec);
/* files */
APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
/* The number of bytes transferred is reported apart from the return code. A caller that needs
   exactly cbRead bytes must check both, since a read near the end of a file can be short. */
APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET APIENTRY DosWrite(HFILE hFile, CPVOID pBuffer, ULONG cbWrite, PULONG pcbActual);
/* ib is signed, so a move relative to the current position or the end can go backwards, while a
   single offset reaches at most 2 GiB minus 1 forwards. The new position comes back unsigned
   through ibActual. */
APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);
/* pInfo is untyped and ulInfoLevel decides what it must point to; for FIL_STANDARD that is a
   FILESTATUS3. Pass the size of that structure in cbInfoBuf, as the compiler cannot check that the
   two agree. */
APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);
APIRET APIENTRY DosCopy(PCSZ pszOld, PCSZ pszNew, ULONG option);
APIRET APIENTRY DosDelete(PCSZ pszFile);
APIRET APIENTRY DosClose(HFILE hFile);
/* memory */
APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET APIENTRY DosFreeMem(PVOID pb);
/* Prepares a block for suballocation and comes before DosSubAllocMem on the same pbBase;
   DosSubUnsetMem ends that use. */
APIRET APIENTRY DosSubSetMem(PVOID pbBase, ULONG flag, ULONG cb);
APIRET APIENTRY DosSubAllocMem(PVOID pbBase, PPVOID ppb, ULONG cb);
/* Takes the size as well as the address, so the caller has to remember how much it asked
   DosSubAllocMem for. */
APIRET APIENTRY DosSubFreeMem(PVOID pbBase, PVOID pb, ULONG cb);
APIRET APIENTRY DosSubUnsetMem(PVOID pbBase);
OS2_EXTERN_C_END

#endif /* INCL_DOS */

/* ==== PM errors ========================================================================== */
#if defined(INCL_WINERRORS)
#  define PMERR_INVALID_HWND            0x1001
#  define PMERR_INVALID_HMQ             0x1002
#  define PMERR_PARAMETER_OUT_OF_RANGE  0x1003
#  define PMERR_INVALID_FLAG            0x1019
#  define PMERR_NO_MSG_QUEUE            0x1024
#  define PMERR_NOT_IN_A_PM_SESSION     0x1051
#  define PMERR_INVALID_HAB             0x1052
#  define PMERR_RESOURCE_NOT_FOUND      0x100A
#  define PMERR_HEAP_OUT_OF_MEMORY      0x1022
#  define PMERR_INVALID_PARAMETERS      0x1208
#  define PMERR_INVALID_HPS             0x207F
#  define PMERR_INVALID_HBITMAP         0x2064
#  define PMERR_INVALID_COLOR_FORMAT    0x2045
#  define PMERR_INVALID_COLOR_OPTION    0x2046
#  define PMERR_INVALID_LENGTH_OR_COUNT 0x2092
#  define PMERR_INVALID_RECT            0x20A6
#  define PMERR_INVALID_INFO_TABLE      0x208E
#  define PMERR_NOT_IMPLEMENTED         0x20B5
#endif

/* ==== PMWIN ============================================================================== */
#if defined(INCL_WIN)

typedef struct _QMSG {
  /* The two 32-bit fields in front fill 8 bytes, so the pointer-sized mp1 and mp2 are aligned
     without a gap. WinGetMsg and WinPeekMsg fill this structure and WinDispatchMsg takes it. */
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  /* A 32-bit millisecond count that wraps after about 49.7 days. Measure intervals by unsigned
     subtraction, which stays right across one wrap, and do not compare two times directly. */
  ULONG time;
  POINTL ptl;
  ULONG reserved;
} QMSG, *PQMSG;

typedef struct _SWP {
  ULONG fl;
  /* The sizes and positions stand in the reverse of the argument order of WinSetWindowPos, which
     is x, y, cx, cy. Fill the fields by name: a positional initialiser in call order would compile
     and swap them. */
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP, *PSWP;

/* special windows */
#  define HWND_DESKTOP       ((HWND)1)
/* These reserved values share the HWND type with real windows, so a window handle with a value
   from 1 to 5 could not be told apart from them. */
#  define HWND_OBJECT        ((HWND)2)
#  define HWND_TOP           ((HWND)3)
#  define HWND_BOTTOM        ((HWND)4)
#  define HWND_THREADCAPTURE ((HWND)5)

/* window words */
#  define QWL_USER  0
/* Negative indices name built-in values, while zero and up address the extra bytes requested with
   cbWindowData in WinRegisterClass. This is why the index parameter of the window-word calls is a
   signed LONG. */
#  define QWS_ID    (-1)
#  define QWL_STYLE (-2)
/* Names a window procedure, which is pointer-sized. Use the WinQueryWindowPtr and WinSetWindowPtr
   pair for it, because the ULong pair carries 32 bits and would cut the address. */
#  define QWP_PFNWP (-3)
#  define QWL_HMQ   (-4)

/* WinQueryWindow */
#  define QW_NEXT       0
#  define QW_PREV       1
#  define QW_TOP        2
#  define QW_BOTTOM     3
#  define QW_OWNER      4
#  define QW_PARENT     5
#  define QW_NEXTTOP    6
#  define QW_PREVTOP    7
#  define QW_FRAMEOWNER 8

/* window styles */
#  define WS_VISIBLE      0x80000000UL
/* The UL suffix makes these constants 64 bits wide on 64-bit Linux. An inverted mask such as
   ~WS_VISIBLE has its upper 32 bits set, which vanish once the result is stored in a ULONG. */
#  define WS_DISABLED     0x40000000UL
#  define WS_CLIPCHILDREN 0x20000000UL
#  define WS_CLIPSIBLINGS 0x10000000UL
#  define WS_PARENTCLIP   0x08000000UL
#  define WS_SAVEBITS     0x04000000UL
#  define WS_SYNCPAINT    0x02000000UL
#  define WS_MINIMIZED    0x01000000UL
#  define WS_MAXIMIZED    0x00800000UL
#  define WS_ANIMATE      0x00400000UL

/* class styles */
#  define CS_MOVENOTIFY   0x00000001UL
#  define CS_SIZEREDRAW   0x00000004UL
#  define CS_HITTEST      0x00000008UL
#  define CS_PUBLIC       0x00000010UL
#  define CS_FRAME        0x00000020UL
/* This and the four styles below have the same values as their WS_ counterparts, so those bits can
   move between class and window styles without translation. Keep both lists in step. */
#  define CS_CLIPCHILDREN 0x20000000UL
#  define CS_CLIPSIBLINGS 0x10000000UL
#  define CS_PARENTCLIP   0x08000000UL
#  define CS_SAVEBITS     0x04000000UL
#  define CS_SYNCPAINT    0x02000000UL

/* WinSetWindowPos */
#  define SWP_SIZE       0x0001
#  define SWP_MOVE       0x0002
#  define SWP_ZORDER     0x0004
#  define SWP_SHOW       0x0008
#  define SWP_HIDE       0x0010
#  define SWP_NOREDRAW   0x0020
#  define SWP_NOADJUST   0x0040
#  define SWP_ACTIVATE   0x0080
#  define SWP_DEACTIVATE 0x0100

/* WinPeekMsg */
#  define PM_REMOVE   0x0001
/* Zero, so it cannot be detected as a bit; a PeekMsg flag word without PM_REMOVE means the message
   stays in the queue. */
#  define PM_NOREMOVE 0x0000

/* WinStartTimer: the last identifier an application may use */
#  define TID_USERMAX 0x7FFF

/* messages */
#  define WM_NULL               0x0000
#  define WM_CREATE             0x0001
#  define WM_DESTROY            0x0002
#  define WM_ENABLE             0x0004
#  define WM_SHOW               0x0005
#  define WM_MOVE               0x0006
#  define WM_SIZE               0x0007
#  define WM_ADJUSTWINDOWPOS    0x0008
#  define WM_HITTEST            0x000C
#  define WM_ACTIVATE           0x000D
#  define WM_SETFOCUS           0x000F
#  define WM_COMMAND            0x0020
#  define WM_SYSCOMMAND         0x0021
#  define WM_HELP               0x0022
#  define WM_PAINT              0x0023
#  define WM_TIMER              0x0024
#  define WM_CLOSE              0x0029
#  define WM_QUIT               0x002A
#  define WM_PRESPARAMCHANGED   0x002F
#  define WM_CONTROL            0x0030
#  define WM_VSCROLL            0x0031
#  define WM_HSCROLL            0x0032
#  define WM_MENUEND            0x0035
#  define WM_ERASEBACKGROUND    0x004F
/* A range marker with the same value as WM_MOUSEMOVE. Together with WM_MOUSELAST it bounds a
   filter over 0x0070 to 0x0079; since both markers duplicate real messages, a switch cannot have a
   case for the marker and the message. */
#  define WM_MOUSEFIRST         0x0070
#  define WM_MOUSEMOVE          0x0070
#  define WM_BUTTONCLICKFIRST   0x0071
/* Each button has three consecutive codes, down, up and double click, so the down code of button n
   is 0x0071 + 3 * (n - 1): button 2 gives 0x0074. Code that computes with these numbers relies on
   the order. */
#  define WM_BUTTON1DOWN        0x0071
#  define WM_BUTTON1UP          0x0072
#  define WM_BUTTON1DBLCLK      0x0073
#  define WM_BUTTON2DOWN        0x0074
#  define WM_BUTTON2UP          0x0075
#  define WM_BUTTON2DBLCLK      0x0076
#  define WM_BUTTON3DOWN        0x0077
#  define WM_BUTTON3UP          0x0078
#  define WM_BUTTON3DBLCLK      0x0079
#  define WM_BUTTONCLICKLAST    0x0079
#  define WM_MOUSELAST          0x0079
#  define WM_CHAR               0x007A
/* The drag and click messages also come in threes per button, but lie far above WM_MOUSELAST. A
   filter or range test that ends there does not see them. */
#  define WM_BUTTON1MOTIONSTART 0x0411
#  define WM_BUTTON1MOTIONEND   0x0412
#  define WM_BUTTON1CLICK       0x0413
#  define WM_BUTTON2MOTIONSTART 0x0414
#  define WM_BUTTON2MOTIONEND   0x0415
#  define WM_BUTTON2CLICK       0x0416
#  define WM_BUTTON3MOTIONSTART 0x0417
#  define WM_BUTTON3MOTIONEND   0x0418
#  define WM_BUTTON3CLICK       0x0419
#  define WM_MOUSEENTER         0x041E
#  define WM_MOUSELEAVE         0x041F
#  define WM_BEGINDRAG          0x0420
#  define WM_ENDDRAG            0x0421
#  define WM_CONTEXTMENU        0x0424
/* Start of the range for application messages. Define private ones as WM_USER plus an offset to
   stay clear of the system messages above. */
#  define WM_USER               0x1000

/* scroll-bar commands (high word of mp2 of WM_VSCROLL and WM_HSCROLL) */
#  define SB_LINEUP   1
#  define SB_LINEDOWN 2
#  define SB_PAGEUP   3
#  define SB_PAGEDOWN 4

/* hit-test results (low word of mp2 of mouse messages) */
#  define HT_NORMAL      0
/* Negative results travel in a 16-bit word. MPFROM2SHORT(HT_TRANSPARENT, KC_SHIFT) is 0x0008FFFF,
   and SHORT1FROMMP returns 65535 from it, not -1. Cast to SHORT before comparing with these
   constants. */
#  define HT_TRANSPARENT (-1)
#  define HT_DISCARD     (-2)
#  define HT_ERROR       (-3)

/* keyboard state flags (high word of mp2 of mouse messages) */
#  define KC_NONE       0x0000
/* Separate bits that occur together, so test each with a bitwise AND: Shift and Ctrl held at once
   are 0x0018. An equality test against one flag fails as soon as another is set. */
#  define KC_CHAR       0x0001
#  define KC_VIRTUALKEY 0x0002
#  define KC_SCANCODE   0x0004
#  define KC_SHIFT      0x0008
#  define KC_CTRL       0x0010
#  define KC_ALT        0x0020
#  define KC_KEYUP      0x0040
#  define KC_PREVDOWN   0x0080

/* virtual keys (WM_CHAR mp2 high word with KC_VIRTUALKEY) */
#  define VK_BUTTON1   0x01
#  define VK_BUTTON2   0x02
#  define VK_BUTTON3   0x03
#  define VK_BACKSPACE 0x05
#  define VK_TAB       0x06
#  define VK_BACKTAB   0x07
#  define VK_NEWLINE   0x08
#  define VK_SHIFT     0x09
#  define VK_CTRL      0x0A
#  define VK_ALT       0x0B
#  define VK_ESC       0x0F
#  define VK_SPACE     0x10
#  define VK_PAGEUP    0x11
#  define VK_PAGEDOWN  0x12
#  define VK_END       0x13
#  define VK_HOME      0x14
#  define VK_LEFT      0x15
#  define VK_UP        0x16
#  define VK_RIGHT     0x17
#  define VK_DOWN      0x18
#  define VK_ENTER     0x1E
#  define VK_F10       0x29
/* The same value as VK_F10, so the two keys cannot be told apart and a switch with both cases does
   not compile. */
#  define VK_MENU      VK_F10

/* WinDrawText */
#  define DT_LEFT            0x00000000
#  define DT_QUERYEXTENT     0x00000002
#  define DT_UNDERSCORE      0x00000010
#  define DT_STRIKEOUT       0x00000020
#  define DT_TEXTATTRS       0x00000040
#  define DT_EXTERNALLEADING 0x00000080
#  define DT_CENTER          0x00000100
#  define DT_RIGHT           0x00000200
/* DT_LEFT and DT_TOP are both zero: they state the default placement and cannot be tested as bits.
   Left is the absence of DT_CENTER and DT_RIGHT, top the absence of DT_VCENTER and DT_BOTTOM. */
#  define DT_TOP             0x00000000
#  define DT_VCENTER         0x00000400
#  define DT_BOTTOM          0x00000800
#  define DT_HALFTONE        0x00001000
#  define DT_MNEMONIC        0x00002000
#  define DT_WORDBREAK       0x00004000
#  define DT_ERASERECT       0x00008000

/* WinDrawBitmap */
#  define DBM_NORMAL     0x0000
#  define DBM_INVERT     0x0001
#  define DBM_HALFTONE   0x0002
#  define DBM_STRETCH    0x0004
#  define DBM_IMAGEATTRS 0x0008

/* presentation parameters */
#  define PP_FOREGROUNDCOLOR              1L
/* Up to 14, each colour has an odd id for the RGB form and the next even id for the index form, so
   the index id is the RGB id plus one. The font entries at 15 and 16 do not follow this pattern. */
#  define PP_FOREGROUNDCOLORINDEX         2L
#  define PP_BACKGROUNDCOLOR              3L
#  define PP_BACKGROUNDCOLORINDEX         4L
#  define PP_HILITEFOREGROUNDCOLOR        5L
#  define PP_HILITEFOREGROUNDCOLORINDEX   6L
#  define PP_HILITEBACKGROUNDCOLOR        7L
#  define PP_HILITEBACKGROUNDCOLORINDEX   8L
#  define PP_DISABLEDFOREGROUNDCOLOR      9L
#  define PP_DISABLEDFOREGROUNDCOLORINDEX 10L
#  define PP_DISABLEDBACKGROUNDCOLOR      11L
#  define PP_DISABLEDBACKGROUNDCOLORINDEX 12L
#  define PP_BORDERCOLOR                  13L
#  define PP_BORDERCOLORINDEX             14L
#  define PP_FONTNAMESIZE                 15L
#  define PP_FONTHANDLE                   16L
#  define PP_USER                         0x8000L

#  define QPF_NOINHERIT     0x0001
#  define QPF_ID1COLORINDEX 0x0002
#  define QPF_ID2COLORINDEX 0x0004
#  define QPF_PURERGBCOLOR  0x0008
/* The union of the four flags above (1 + 2 + 4 + 8). A new QPF flag has to be added here too, or a
   check against this mask would reject it. */
#  define QPF_VALIDFLAGS    0x000F

/* system values */
#  define SV_SWAPBUTTON    0
#  define SV_DBLCLKTIME    1
#  define SV_CXDBLCLK      2
#  define SV_CYDBLCLK      3
#  define SV_CXSCREEN      20
#  define SV_CYSCREEN      21
#  define SV_CMOUSEBUTTONS 43
#  define SV_CXMOTIONSTART 73
#  define SV_CYMOTIONSTART 74

/* system colours */
#  define SYSCLR_SHADOWHILITEBGND      (-50L)
/* The system colours run without a gap from -50 to -10, so adding 50 turns one into a table index
   from 0 to 40. They do not overlap the CLR_ values, so both kinds can share one LONG colour
   parameter. */
#  define SYSCLR_SHADOWHILITEFGND      (-49L)
#  define SYSCLR_SHADOWTEXT            (-48L)
#  define SYSCLR_ENTRYFIELD            (-47L)
#  define SYSCLR_MENUDISABLEDTEXT      (-46L)
#  define SYSCLR_MENUHILITE            (-45L)
#  define SYSCLR_MENUHILITEBGND        (-44L)
#  define SYSCLR_PAGEBACKGROUND        (-43L)
#  define SYSCLR_FIELDBACKGROUND       (-42L)
#  define SYSCLR_BUTTONLIGHT           (-41L)
#  define SYSCLR_BUTTONMIDDLE          (-40L)
#  define SYSCLR_BUTTONDARK            (-39L)
#  define SYSCLR_BUTTONDEFAULT         (-38L)
#  define SYSCLR_TITLEBOTTOM           (-37L)
#  define SYSCLR_SHADOW                (-36L)
#  define SYSCLR_ICONTEXT              (-35L)
#  define SYSCLR_DIALOGBACKGROUND      (-34L)
#  define SYSCLR_HILITEFOREGROUND      (-33L)
#  define SYSCLR_HILITEBACKGROUND      (-32L)
#  define SYSCLR_INACTIVETITLETEXTBGND (-31L)
#  define SYSCLR_ACTIVETITLETEXTBGND   (-30L)
#  define SYSCLR_INACTIVETITLETEXT     (-29L)
#  define SYSCLR_ACTIVETITLETEXT       (-28L)
#  define SYSCLR_OUTPUTTEXT            (-27L)
#  define SYSCLR_WINDOWSTATICTEXT      (-26L)
#  define SYSCLR_SCROLLBAR             (-25L)
#  define SYSCLR_BACKGROUND            (-24L)
#  define SYSCLR_ACTIVETITLE           (-23L)
#  define SYSCLR_INACTIVETITLE         (-22L)
#  define SYSCLR_MENU                  (-21L)
#  define SYSCLR_WINDOW                (-20L)
#  define SYSCLR_WINDOWFRAME           (-19L)
#  define SYSCLR_MENUTEXT              (-18L)
#  define SYSCLR_WINDOWTEXT            (-17L)
#  define SYSCLR_TITLETEXT             (-16L)
#  define SYSCLR_ACTIVEBORDER          (-15L)
#  define SYSCLR_INACTIVEBORDER        (-14L)
#  define SYSCLR_APPWORKSPACE          (-13L)
#  define SYSCLR_HELPBACKGROUND        (-12L)
#  define SYSCLR_HELPTEXT              (-11L)
#  define SYSCLR_HELPHILITE            (-10L)
/* The number of colours in the run: -10 - (-50) + 1 = 41. A table indexed by colour plus 50 needs
   this many entries, and the count must change if the run is extended. */
#  define SYSCLR_CSYSCOLORS            41L

OS2_EXTERN_C_BEGIN
/* anchor block, queue, messages */
HAB APIENTRY WinInitialize(ULONG flOptions);
BOOL APIENTRY WinTerminate(HAB hab);
/* The Win calls report failure just as FALSE or a zero handle; the reason, a PMERR_ code, is
   fetched separately through the anchor block. */
ERRORID APIENTRY WinGetLastError(HAB hab);
/* Needs the anchor block from WinInitialize, so startup goes from anchor block to queue and
   shutdown goes the other way: WinDestroyMsgQueue, then WinTerminate. */
HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq);
/* FALSE stands for WM_QUIT in PM, so the usual loop runs while this returns TRUE and hands each
   message to WinDispatchMsg. */
BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                        ULONG msgFilterLast);
BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                         ULONG msgFilterLast, ULONG fl);
MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL APIENTRY WinQueryMsgPos(HAB hab, PPOINTL pptl);
ULONG APIENTRY WinQueryMsgTime(HAB hab);
/* timers */
ULONG APIENTRY WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
/* Takes the same window and timer id as the start call, so keep both for as long as the timer
   runs. */
BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);
/* The BOOL tells whether the message was queued, not what the receiver answered; use WinSendMsg
   for an answer. Data addressed by mp1 or mp2 must outlive this call, because the message is
   handled later. */
BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Has the exact type of PFNWP, so it can itself serve as a class procedure. A window procedure
   normally passes on the messages it does not handle and returns this result. */
MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* windows */
BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                               ULONG cbWindowData);
/* Position and size are given as x, y, cx, cy, all LONGs, so swapped values compile. pCtlData and
   pPresParams are untyped and depend on the window class and the caller agreeing on the layout. */
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                              LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                              ULONG id, PVOID pCtlData, PVOID pPresParams);
BOOL APIENTRY WinDestroyWindow(HWND hwnd);
BOOL APIENTRY WinIsWindow(HAB hab, HWND hwnd);
HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd);
HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id);
HAB APIENTRY WinQueryAnchorBlock(HWND hwnd);
PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
/* Returns 32 bits, enough for the style, the id or a handle; a pointer kept in the window words
   needs WinQueryWindowPtr. */
ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy,
                              ULONG fl);
BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow);
BOOL APIENTRY WinIsWindowVisible(HWND hwnd);
BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
HWND APIENTRY WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);
/* Converts the points in place, so copy them first if the old coordinates are still needed. A
   RECTL can be passed as two points with cwpt set to 2, thanks to its field order. */
BOOL APIENTRY WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
/* pointer, capture, focus */
BOOL APIENTRY WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);
BOOL APIENTRY WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND APIENTRY WinQueryCapture(HWND hwndDesktop);
BOOL APIENTRY WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND APIENTRY WinQueryFocus(HWND hwndDesktop);
/* system values and colours */
LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
LONG APIENTRY WinQuerySysColor(HWND hwndDesktop, LONG clr, LONG lReserved);
/* presentation parameters */
BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
/* Accepts two ids, typically the RGB and the index form of one colour, and reports through pulId
   which of them was found. The QPF_ID1 and QPF_ID2 flags refer to id1 and id2 respectively. */
ULONG APIENTRY WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf,
                                 PVOID pbBuf, ULONG fs);
BOOL APIENTRY WinRemovePresParam(HWND hwnd, ULONG id);
/* rectangles */
BOOL APIENTRY WinSetRect(HAB hab, PRECTL prcl, LONG xLeft, LONG yBottom, LONG xRight, LONG yTop);
BOOL APIENTRY WinSetRectEmpty(HAB hab, PRECTL prcl);
/* The destination comes first, as in WinUnionRect, WinIntersectRect and WinSubtractRect. Sources
   are declared non-const, so a const RECTL cannot be passed without a cast. */
BOOL APIENTRY WinCopyRect(HAB hab, PRECTL prclDst, PRECTL prclSrc);
BOOL APIENTRY WinIsRectEmpty(HAB hab, PRECTL prcl);
BOOL APIENTRY WinEqualRect(HAB hab, PRECTL prcl1, PRECTL prcl2);
BOOL APIENTRY WinPtInRect(HAB hab, PRECTL prcl, PPOINTL pptl);
BOOL APIENTRY WinOffsetRect(HAB hab, PRECTL prcl, LONG cx, LONG cy);
BOOL APIENTRY WinInflateRect(HAB hab, PRECTL prcl, LONG cx, LONG cy);
BOOL APIENTRY WinUnionRect(HAB hab, PRECTL prclDst, PRECTL prclSrc1, PRECTL prclSrc2);
BOOL APIENTRY WinIntersectRect(HAB hab, PRECTL prclDst, PRECTL prclSrc1, PRECTL prclSrc2);
/* The result is a single rectangle, so a difference that is L-shaped or has a hole cannot be
   expressed in it exactly. */
BOOL APIENTRY WinSubtractRect(HAB hab, PRECTL prclDst, PRECTL prclSrc1, PRECTL prclSrc2);
/* painting */
BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL APIENTRY WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL APIENTRY WinUpdateWindow(HWND hwnd);
BOOL APIENTRY WinQueryUpdateRect(HWND hwnd, PRECTL prcl);
/* Every presentation space from here goes back through WinEndPaint, and one from WinGetPS through
   WinReleasePS. The pairs are not interchangeable, although all four work with a plain HPS. */
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL APIENTRY WinEndPaint(HPS hps);
HPS APIENTRY WinGetPS(HWND hwnd);
BOOL APIENTRY WinReleasePS(HPS hps);
BOOL APIENTRY WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
/* The text is given with a count. prcl is not const because DT_QUERYEXTENT returns the extent of
   the text through it; pass a copy if the layout rectangle is used again. */
LONG APIENTRY WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore,
                          LONG clrBack, ULONG flCmd);
BOOL APIENTRY WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore,
                            LONG clrBack, ULONG fl);
OS2_EXTERN_C_END

#endif /* INCL_WIN */

/* ==== PMGPI ============================================================================== */
#if defined(INCL_GPI)

#  pragma pack(push, 1)
typedef struct _BITMAPINFOHEADER {
  /* Both header versions start with this field at offset 0, so read it first to learn which one
     follows. The next fields differ: cx is 16 bits here and 32 bits in version 2, which moves
     cPlanes from offset 8 to 12. */
  ULONG cbFix; /* 12 */
  USHORT cx;
  USHORT cy;
  USHORT cPlanes;
  USHORT cBitCount;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct _BITMAPINFOHEADER2 {
  /* Fields beyond this length are absent and must not be read. A value of 16 ends after cBitCount
     and 40 ends after cclrImportant; the full structure is 64 bytes. */
  ULONG cbFix; /* 64, or shorter: the fields that it covers */
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;
  ULONG cbImage;
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
} BITMAPINFOHEADER2, *PBITMAPINFOHEADER2;

typedef struct _BITMAPFILEHEADER {
  USHORT usType;
  /* Sits at offset 2 thanks to the one-byte packing; with default alignment it would move to 4 and
     the structure would no longer match the bytes of a file. The fields in front of bmp take 14
     bytes, the whole header 26. */
  ULONG cbSize;
  SHORT xHotspot;
  SHORT yHotspot;
  ULONG offBits;
  BITMAPINFOHEADER bmp;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER;

typedef struct _BITMAPFILEHEADER2 {
  USHORT usType;
  ULONG cbSize;
  SHORT xHotspot;
  SHORT yHotspot;
  ULONG offBits;
  /* Starts at offset 14 like bmp in the older header, so cbFix can be read at the same place
     before the version is known. With the full info header the structure is 78 bytes. */
  BITMAPINFOHEADER2 bmp2;
} BITMAPFILEHEADER2, *PBITMAPFILEHEADER2;
#  pragma pack(pop)

/* The bytes in the file are 0x42 and then 0x4d; a little-endian 16-bit read yields this value. */
#  define BFT_BMAP   0x4d42 /* "BM" */
#  define BCA_UNCOMP 0

/* colours */
#  define CLR_ERROR      (-255L)
/* The negative values are special colours, not table indices. They stay clear of the SYSCLR_
   range, so the sign alone does not tell the two groups apart. */
#  define CLR_FALSE      (-5L)
#  define CLR_TRUE       (-4L)
#  define CLR_DEFAULT    (-3L)
#  define CLR_WHITE      (-2L)
#  define CLR_BLACK      (-1L)
#  define CLR_BACKGROUND 0L
/* The indices 1 to 7 combine three bits, blue 1, red 2 and green 4: pink is 3, cyan 5, yellow 6.
   Adding 8 gives the darker partner for 1 to 6, as in CLR_DARKRED, which is 8 + 2. */
#  define CLR_BLUE       1L
#  define CLR_RED        2L
#  define CLR_PINK       3L
#  define CLR_GREEN      4L
#  define CLR_CYAN       5L
#  define CLR_YELLOW     6L
#  define CLR_NEUTRAL    7L
#  define CLR_DARKGRAY   8L
#  define CLR_DARKBLUE   9L
#  define CLR_DARKRED    10L
#  define CLR_DARKPINK   11L
#  define CLR_DARKGREEN  12L
#  define CLR_DARKCYAN   13L
#  define CLR_BROWN      14L
#  define CLR_PALEGRAY   15L

/* GpiCreateLogColorTable */
#  define LCOL_RESET      0x0001L
#  define LCOL_REALIZABLE 0x0002L
#  define LCOL_PURECOLOR  0x0004L
#  define LCOLF_DEFAULT   0L
/* The LCOLF_ formats are alternatives for lFormat, so choose one and compare it. The LCOL_ values
   above are bits for flOptions and can be combined. */
#  define LCOLF_INDRGB    1L
#  define LCOLF_CONSECRGB 2L
#  define LCOLF_RGB       3L
#  define LCOLF_PALETTE   4L

/* GpiQueryTextBox */
#  define TXTBOX_TOPLEFT     0L
/* These are indices into the array of points that GpiQueryTextBox fills, not flags. */
#  define TXTBOX_BOTTOMLEFT  1L
#  define TXTBOX_TOPRIGHT    2L
#  define TXTBOX_BOTTOMRIGHT 3L
#  define TXTBOX_CONCAT      4L
/* The number of entries, one more than the last index. Declare the array with this size and pass
   it as lCount2. */
#  define TXTBOX_COUNT       5L

#  define GPI_ERROR    0L
#  define GPI_OK       1L
/* An error value for calls where zero is a legitimate result: black is RGB 0, so a colour query
   cannot use GPI_ERROR to signal failure. */
#  define GPI_ALTERROR (-1L)

OS2_EXTERN_C_BEGIN
BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart,
                                     LONG lCount, PLONG alTable);
LONG APIENTRY GpiQueryRGBColor(HPS hps, ULONG flOptions, LONG lColorIndex);
BOOL APIENTRY GpiSetColor(HPS hps, LONG lColor);
LONG APIENTRY GpiQueryColor(HPS hps);
/* The bitmap belongs to the caller, who releases it with GpiDeleteBitmap. Resource and idBitmap
   name it in the same way as the module and id arguments of DosGetResource. */
HBITMAP APIENTRY GpiLoadBitmap(HPS hps, HMODULE Resource, ULONG idBitmap, LONG lWidth,
                               LONG lHeight);
BOOL APIENTRY GpiDeleteBitmap(HBITMAP hbm);
/* Set cbFix before the call: it tells how much of the structure the caller provides, and a shorter
   length asks for fewer fields. */
BOOL APIENTRY GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData);
BOOL APIENTRY GpiQueryTextBox(HPS hps, LONG lCount1, PCH pchString, LONG lCount2,
                              PPOINTL aptlPoints);
OS2_EXTERN_C_END

#endif /* INCL_GPI */

/* ==== MMPM/2 media control =============================================================== */
#if defined(INCL_OS2MM)

#  define MCI_MASTERAUDIO 25

#  define MCI_NOTIFY              0x00000001UL
#  define MCI_WAIT                0x00000002UL
#  define MCI_ON                  0x00000100UL
#  define MCI_OFF                 0x00000200UL
#  define MCI_HEADPHONES          0x00000400UL
#  define MCI_SPEAKERS            0x00000800UL
#  define MCI_MASTERVOL           0x00001000UL
#  define MCI_SAVESETTING         0x00002000UL
#  define MCI_QUERYSAVEDSETTING   0x00004000UL
#  define MCI_QUERYCURRENTSETTING 0x00008000UL

/* mciPlayResource */
#  define MCI_OWNERISPARENT   0x0001L
#  define MCI_STOPACTIVE      0x0002L
#  define MCI_ASYNCRENDEZVOUS 0x0004L
#  define MCI_RENDEZVOUS      0x0008L
#  define MCI_ASYNC           0x0010L
#  define MCI_REPEAT          0x0020L
#  define MCI_STOPONSUSPEND   0x0040L

#  define MCIERR_BASE                 5000
#  define MCIERR_SUCCESS              0
#  define MCIERR_INVALID_DEVICE_ID    (MCIERR_BASE + 1)
#  define MCIERR_NO_MASTER            (MCIERR_BASE + 2)
#  define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 4)
#  define MCIERR_HARDWARE             (MCIERR_BASE + 6)
#  define MCIERR_OUT_OF_MEMORY        (MCIERR_BASE + 8)
#  define MCIERR_DEVICE_OPEN          (MCIERR_BASE + 9)
#  define MCIERR_DEVICE_LOCKED        (MCIERR_BASE + 11)
#  define MCIERR_DRIVER_INTERNAL      (MCIERR_BASE + 16)
#  define MCIERR_MISSING_PARAMETER    (MCIERR_BASE + 17)
#  define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#  define MCIERR_FILE_NOT_FOUND       (MCIERR_BASE + 19)
#  define MCIERR_DEVICE_NOT_READY     (MCIERR_BASE + 20)
#  define MCIERR_INVALID_FLAG         (MCIERR_BASE + 54)
#  define MCIERR_INVALID_AUDIO_FLAG   (MCIERR_BASE + 61)
#  define MCIERR_NO_ASYNC_PLAY_ACTIVE (MCIERR_BASE + 128)
#  define MCIERR_RESOURCE_NOT_FOUND   (MCIERR_BASE + 140)
#  define MCIERR_INVALID_MEDIA_TYPE   (MCIERR_BASE + 147)
#  define MCIERR_SYSTEM_TIMEOUT       (MCIERR_BASE + 166)

typedef struct _MCI_MASTERAUDIO_PARMS {
  /* A handle leads the structure, followed by two ULONGs, 12 bytes in all. It reaches
     mciSendCommand through the untyped pParam2, so the compiler cannot check that it belongs to
     the message sent. */
  HWND hwndCallback;
  ULONG ulReturn;
  ULONG ulMasterVolume;
} MCI_MASTERAUDIO_PARMS, *PMCI_MASTERAUDIO_PARMS;

OS2_EXTERN_C_BEGIN
ULONG APIENTRY mciSendCommand(USHORT usDeviceID, USHORT usMessage, ULONG ulParam1, PVOID pParam2,
                              USHORT usUserParm);
/* ulFlags takes the second group of MCI_ constants. They reuse the bits of the first group,
   MCI_OWNERISPARENT and MCI_NOTIFY both being 1, so a flag meant for mciSendCommand has another
   meaning here. Zero, MCIERR_SUCCESS, means success. */
ULONG APIENTRY mciPlayResource(HWND hwndOwner, HMODULE hmod, ULONG resType, ULONG resID,
                               ULONG ulFlags, PSZ pszTitle, HWND hwndViewport);
OS2_EXTERN_C_END

#endif /* INCL_OS2MM */

#endif /* OS2_H_INCLUDED */
