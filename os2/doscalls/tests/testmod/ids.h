#ifndef TESTMOD_IDS_H
#define TESTMOD_IDS_H
#define ID_GREETING 100
#define ID_PICTURE  (ID_GREETING + 1)
#define ID_EMPTY    0x200
#define RT_SOUND    (RT_RCDATA + 1000) /* a type of our own */
#endif
