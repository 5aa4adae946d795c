/* What both descriptor floors do for an entry without an access list: its
 * mode as the three-entry list the kernel would give for it. */
#ifndef ACLGRAFT_BENCH_FLOOR_MODE_H
#define ACLGRAFT_BENCH_FLOOR_MODE_H

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <stdint.h>
#include <sys/stat.h>

static long FromMode(int at, const char* name, char* buffer) {
  struct stat st;
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  struct posix_acl_xattr_header* head = (struct posix_acl_xattr_header*)buffer;
  struct posix_acl_xattr_entry* e = (struct posix_acl_xattr_entry*)(head + 1);
  const int tags[3] = {ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER};
  head->a_version = POSIX_ACL_XATTR_VERSION;
  for (int i = 0; i < 3; ++i) {
    e[i].e_tag = (uint16_t)tags[i];
    e[i].e_perm = (uint16_t)((st.st_mode >> (6 - 3 * i)) & 7);
    e[i].e_id = (uint32_t)ACL_UNDEFINED_ID;
  }
  return (long)(sizeof *head + 3 * sizeof *e);
}

#endif
