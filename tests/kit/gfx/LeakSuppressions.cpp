// Fontconfig keeps its configuration and caches for the life of the process; LeakSanitizer
// reports them at exit. Weak, so a suppression list elsewhere in the program takes precedence.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
