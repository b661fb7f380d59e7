// recordmgr.h - one file and one record: every change is written as a whole new file, after the
// old one has been copied to its backup (the name with "bak" for its last three characters).
//
// Results: replaceFile, prepend, insert, modify and destroy answer 1 on success and 0 on failure
// (as int); append answers the old file size, where the record now starts, or -1.
// queryFileSize and readFile answer a file size (0 when the file could not be opened).
// A record length or a replaced length beyond 32 bits, a name of CCHMAXPATH characters or more
// and data missing behind a nonzero length make the operation fail without touching the file.
#ifndef LIB_RECORDMGR_RECORDMGR_H
#define LIB_RECORDMGR_RECORDMGR_H

#include <cstdint>

class __attribute__((visibility("default"))) RecordMgr {
 public:
  RecordMgr();
  RecordMgr(const char* pcszFileName);
  ~RecordMgr();
  RecordMgr(const RecordMgr&) = delete;
  RecordMgr& operator=(const RecordMgr&) = delete;

  const char* filename() const;
  RecordMgr& setFilename(const char* pcszFileName);
  char* recordData();
  RecordMgr& setRecordData(char* pData, const unsigned long cbData);

  unsigned long queryFileSize(unsigned long* phFile, const unsigned long fClose);
  unsigned long readFile();
  int replaceFile(void* const pData, const unsigned long cbData, const unsigned long fBackup);
  int replaceFile(const unsigned long fBackup);

  long append();
  int prepend();
  int insert(const unsigned long ulOffset);
  int modify(const unsigned long ulOffset, const unsigned long cbLength);
  int destroy(const unsigned long ulOffset, const unsigned long cbLength);

 private:
  char* fileName;
  char* record;
  uint32_t recordSize;  // kRecordTooLarge marks a length given beyond 32 bits
  uint32_t ownsRecord;
};

#endif
