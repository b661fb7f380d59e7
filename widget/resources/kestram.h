/* kestram.h - resource names of the KESTRAM module, shared by the .rc script and the code. */
#ifndef KESTRAM_RESOURCES_H
#define KESTRAM_RESOURCES_H

#define IDB_DOWN            301
#define IDB_DOWN_PRESSED    302
#define IDB_UP              303
#define IDB_UP_PRESSED      304
#define IDB_MUTED           305
#define IDB_MUTED_PRESSED   306
#define IDB_SPEAKER         307
#define IDB_SPEAKER_PRESSED 308

#define RT_CLICK_WAVE  102
#define IDR_CLICK_WAVE 300

#endif
