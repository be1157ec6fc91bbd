/* The command users run, build/umbrascope: it answers a lone --help (or -h) with the text the
 * program printed when it was built, and otherwise becomes the program itself (libexec/umbrascope,
 * through exec: the same process, arguments and environment). Asking for help so loads none of the
 * program's libraries. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int besideSelf(char* out, size_t size, const char* name) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 0;
    self[n] = '\0';
    char* slash = strrchr(self, '/');
    if (!slash) return 0;
    *slash = '\0';
    return snprintf(out, size, "%s/%s", self, name) < (int)size;
}

/* The help text as the program wrote it at build time; 0 when it is not there. */
static int printHelp(void) {
    char path[PATH_MAX];
    if (!besideSelf(path, sizeof path, "libexec/umbrascope-help.txt")) return 0;
    FILE* in = fopen(path, "rb");
    if (!in) return 0;
    char buf[8192];
    size_t n;
    int ok = 1;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        if (fwrite(buf, 1, n, stdout) != n) ok = 0;
    fclose(in);
    return ok && fflush(stdout) == 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) && printHelp()) return 0;
    char program[PATH_MAX] = "libexec/umbrascope";
    if (besideSelf(program, sizeof program, "libexec/umbrascope")) execv(program, argv);
    fprintf(stderr, "umbrascope: cannot start %s: %s\n", program, strerror(errno));
    return 127;
}
