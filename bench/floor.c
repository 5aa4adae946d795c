/* The floor for the job: only the system calls it cannot do without. Copies
 * SRC onto DST and everything below it by name: lists each source directory once, reads each source entry's access ACL (and a
 * directory's default ACL) once, and writes each destination once.
 *   floor SRC DST */
#include <acl/libacl.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/acl.h>

static int failures = 0;

static void CopyEntry(const char* src, const char* dst, int isDir);

static void CopyDirectory(const char* src, const char* dst) {
  DIR* dir = opendir(src);
  if (dir == NULL) {
    ++failures;
    return;
  }
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    char s[4096];
    char d[4096];
    snprintf(s, sizeof s, "%s/%s", src, entry->d_name);
    snprintf(d, sizeof d, "%s/%s", dst, entry->d_name);
    CopyEntry(s, d, entry->d_type == DT_DIR);
  }
  closedir(dir);
}

static void CopyEntry(const char* src, const char* dst, int isDir) {
  if (isDir) CopyDirectory(src, dst);
  acl_t access = acl_get_file(src, ACL_TYPE_ACCESS);
  if (access == NULL || acl_set_file(dst, ACL_TYPE_ACCESS, access) != 0) ++failures;
  if (access != NULL) acl_free(access);
  if (!isDir) return;
  acl_t defaults = acl_get_file(src, ACL_TYPE_DEFAULT);
  if (defaults == NULL) {
    ++failures;
  } else if (acl_entries(defaults) > 0 ? acl_set_file(dst, ACL_TYPE_DEFAULT, defaults) != 0
                                       : acl_delete_def_file(dst) != 0) {
    ++failures;
  }
  if (defaults != NULL) acl_free(defaults);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor SRC DST\n");
    return 2;
  }
  CopyEntry(argv[1], argv[2], 1);
  if (failures > 0) fprintf(stderr, "floor: %d failures\n", failures);
  return failures > 0;
}
