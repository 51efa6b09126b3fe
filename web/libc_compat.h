// What Emscripten's C library lacks and the core names. The module works
// on files in memory and never takes these paths; they only have to link,
// and fail as an older kernel without them would.
#ifndef KVREF_WEB_LIBC_COMPAT_H_
#define KVREF_WEB_LIBC_COMPAT_H_

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

#ifdef __cplusplus
extern "C" {
#endif
int renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags);
#ifdef __cplusplus
}
#endif

#endif  // KVREF_WEB_LIBC_COMPAT_H_
