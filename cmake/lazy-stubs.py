#!/usr/bin/env python3
"""Writes stubs that load shared libraries when one of their functions is first called.

  lazy-stubs.py OUT.c NAME=LIBRARY...

For every function a LIBRARY exports (strong text symbols, as `nm -D` lists them), OUT.c defines
a hidden function of the same name that jumps through a table. Each table entry starts at a small
thunk that calls umbra_lazy_resolve: it loads the library by its soname, looks the function
up, stores it in the table, and jumps to it with the caller's arguments untouched. From then on
the stub is one indirect jump.

A program linked with these objects before the libraries, and with --as-needed, no longer names
the libraries as needed: they load with the first call into them instead of at every start.
x86-64 System V only (arguments in rdi, rsi, rdx, rcx, r8, r9, xmm0-7, and al for varargs); the
build links the libraries as usual on other processors.

The file also defines, for the program (all hidden, C linkage):
  int umbra_lazy_require(const char* name, char* error, size_t size)
      Loads the library called NAME on the command line. 0 when it is loaded; -1 when it cannot
      be (ERROR then holds the loader's reason); 1 when NAME is not one of these libraries.
      Features call it (through the kit) before their first call into a library, so that a
      missing library becomes a message instead of the abort below.
  void umbra_lazy_set_failure_handler(void (*)(const char* soname, const char* function,
                                               const char* error))
      Called when a stub's library or function cannot be found, to end the program its own way
      (a stub has nothing to return to its caller); without one, or if it returns, the stub
      prints a line and aborts.
Each library is loaded under its own lock (recursive: a library's constructors may call into
another stub of the same library), so the first load of a large library never holds up the
first call into another one; a call that finds another thread loading the library (a worker
loading it ahead of its first use) waits for that load alone, and gets its reason when it failed
rather than trying again. The environment variable UMBRASCOPE_LIBRARY_FILES
("SONAME=FILE[:SONAME=FILE...]") loads FILE in place of a library: tests point a soname at a
broken file to see how the program copes with a library that cannot load.
"""

import subprocess
import sys


def soname(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "(SONAME)" in line:
            return line[line.index("[") + 1:line.rindex("]")]
    sys.exit(f"lazy-stubs: {path} has no soname")


def functions(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True,
                         text=True).stdout
    names = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] == "T":
            names.append(fields[2].split("@")[0])
    return sorted(set(names))


def assembly(entries):
    """The stubs, their thunks and the resolver, with unwind information for each."""
    s = ["        .pushsection .text"]
    for i, (name, _) in enumerate(entries):
        s += [f"        .p2align 4",
              f"        .globl  {name}",
              f"        .hidden {name}",
              f"        .type   {name}, @function",
              f"{name}:",
              f"        .cfi_startproc",
              f"        jmp     *umbra_lazy_table+{8 * i}(%rip)",
              f"        .cfi_endproc",
              f"        .size   {name}, .-{name}",
              f".Lthunk{i}:",
              f"        .cfi_startproc",
              f"        pushq   ${i}",
              f"        .cfi_adjust_cfa_offset 8",
              f"        jmp     umbra_lazy_trampoline",
              f"        .cfi_endproc"]
    # On entry: the entry's number on top of the stack, the caller's return address above it
    # (the stack aligned to 16). The argument registers are kept across the lookup.
    s += ["        .p2align 4",
          "        .type   umbra_lazy_trampoline, @function",
          "umbra_lazy_trampoline:",
          "        .cfi_startproc",
          "        .cfi_def_cfa_offset 16",
          "        pushq   %rbp",
          "        .cfi_def_cfa_offset 24",
          "        .cfi_offset %rbp, -24",
          "        movq    %rsp, %rbp",
          "        .cfi_def_cfa_register %rbp",
          "        pushq   %rdi",
          "        pushq   %rsi",
          "        pushq   %rdx",
          "        pushq   %rcx",
          "        pushq   %r8",
          "        pushq   %r9",
          "        pushq   %rax",
          "        subq    $128, %rsp"]
    s += [f"        movdqu  %xmm{r}, {16 * r}(%rsp)" for r in range(8)]
    s += ["        movq    8(%rbp), %rdi",
          "        call    umbra_lazy_resolve",
          "        movq    %rax, %r11"]
    s += [f"        movdqu  {16 * r}(%rsp), %xmm{r}" for r in range(8)]
    s += ["        addq    $128, %rsp",
          "        popq    %rax",
          "        popq    %r9",
          "        popq    %r8",
          "        popq    %rcx",
          "        popq    %rdx",
          "        popq    %rsi",
          "        popq    %rdi",
          "        popq    %rbp",
          "        .cfi_def_cfa %rsp, 16",
          "        .cfi_restore %rbp",
          "        addq    $8, %rsp",
          "        .cfi_def_cfa_offset 8",
          "        jmp     *%r11",
          "        .cfi_endproc",
          "        .size   umbra_lazy_trampoline, .-umbra_lazy_trampoline",
          "",
          "        .popsection",
          "        .pushsection .data",
          "        .p2align 3",
          "        .globl  umbra_lazy_table",
          "        .hidden umbra_lazy_table",
          "umbra_lazy_table:"]
    s += [f"        .quad   .Lthunk{i}" for i in range(len(entries))]
    s += ["        .popsection"]
    return s


LOADER = r'''
#define HIDDEN __attribute__((visibility("hidden")))

/* The file to load for a soname: the soname itself, or the file UMBRASCOPE_LIBRARY_FILES gives
   for it. */
static const char* fileFor(const char* soname, char* buf, size_t size) {
    const char* list = getenv("UMBRASCOPE_LIBRARY_FILES");
    size_t n = strlen(soname);
    while (list && *list) {
        const char* end = strchr(list, ':');
        size_t len = end ? (size_t)(end - list) : strlen(list);
        if (len > n + 1 && strncmp(list, soname, n) == 0 && list[n] == '=' && len - n - 1 < size) {
            memcpy(buf, list + n + 1, len - n - 1);
            buf[len - n - 1] = '\0';
            return buf;
        }
        list = end ? end + 1 : NULL;
    }
    return soname;
}

/* The library's handle, loaded under the library's own lock; NULL with ERROR filled when it
   cannot be loaded (it is tried again on the next call). A caller that finds another thread's load
   in progress (a worker loading ahead of the first use) waits for that load only: when it failed,
   the caller gets its reason rather than trying again. */
static void* load(struct library* lib, char* error, size_t size) {
    void* h = __atomic_load_n(&lib->handle, __ATOMIC_ACQUIRE);
    if (h) return h;
    const unsigned attempts = __atomic_load_n(&lib->attempts, __ATOMIC_ACQUIRE);
    pthread_mutex_lock(&lib->lock);
    h = lib->handle;
    if (!h && lib->attempts != attempts) {
        if (error && size) snprintf(error, size, "%s", lib->failure);
    } else if (!h) {
        char buf[4096];
        h = dlopen(fileFor(lib->soname, buf, sizeof buf), RTLD_NOW | RTLD_LOCAL);
        if (h) {
            /* Every function of the library is looked up now, so that no later first call
               (say, on the sound's output thread) waits for the loader. */
            unsigned self = (unsigned)(lib - libraries);
            for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
                void* f = libraryOf[i] == self ? dlsym(h, names[i]) : NULL;
                if (f) __atomic_store_n(&umbra_lazy_table[i], f, __ATOMIC_RELEASE);
            }
            __atomic_store_n(&lib->handle, h, __ATOMIC_RELEASE);
        } else {
            const char* why = dlerror();
            snprintf(lib->failure, sizeof lib->failure, "cannot load %s: %s", lib->soname,
                     why ? why : "unknown error");
            if (error && size) snprintf(error, size, "%s", lib->failure);
        }
        __atomic_store_n(&lib->attempts, lib->attempts + 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&lib->lock);
    return h;
}

static void (*failureHandler)(const char*, const char*, const char*);

HIDDEN void umbra_lazy_set_failure_handler(void (*handler)(const char*, const char*, const char*)) {
    __atomic_store_n(&failureHandler, handler, __ATOMIC_RELEASE);
}

HIDDEN int umbra_lazy_require(const char* name, char* error, size_t size) {
    for (size_t i = 0; i < sizeof libraries / sizeof *libraries; ++i)
        if (strcmp(libraries[i].name, name) == 0) return load(&libraries[i], error, size) ? 0 : -1;
    return 1;
}

/* Finds the entry's function (loading its library) and keeps it for the next calls. A library
   or function that cannot be found ends the program, as the loader would have at start had the
   library been linked: features check their libraries with umbra_lazy_require first, so only a
   flow that skipped its check gets here. */
HIDDEN void* umbra_lazy_resolve(unsigned long index) {
    struct library* lib = &libraries[libraryOf[index]];
    char error[4608] = "";
    void* h = load(lib, error, sizeof error);
    void* f = h ? dlsym(h, names[index]) : NULL;
    if (!f) {
        if (h) {
            const char* why = dlerror();
            snprintf(error, sizeof error, "%s", why ? why : "no such function");
        }
        void (*handler)(const char*, const char*, const char*) =
            __atomic_load_n(&failureHandler, __ATOMIC_ACQUIRE);
        if (handler) handler(lib->soname, names[index], error);
        fprintf(stderr, "umbrascope: cannot load %s from %s: %s\n", names[index], lib->soname, error);
        abort();
    }
    __atomic_store_n(&umbra_lazy_table[index], f, __ATOMIC_RELEASE);
    return f;
}
'''


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: lazy-stubs.py OUT.c NAME=LIBRARY...")
    out_c = sys.argv[1]
    libraries, entries, seen = [], [], set()
    for arg in sys.argv[2:]:
        name, _, path = arg.partition("=")
        if not path:
            sys.exit(f"lazy-stubs: {arg} is not NAME=LIBRARY")
        lib = len(libraries)
        libraries.append((name, soname(path)))
        for function in functions(path):
            if function not in seen:
                seen.add(function)
                entries.append((function, lib))

    c = ["/* Generated by cmake/lazy-stubs.py: functions of " +
         ", ".join(so for _, so in libraries) + ". */",
         "#define _GNU_SOURCE",
         "#include <dlfcn.h>",
         "#include <pthread.h>",
         "#include <stdio.h>",
         "#include <stdlib.h>",
         "#include <string.h>",
         "",
         "extern void* umbra_lazy_table[];",
         "static struct library {",
         "    const char* name;",
         "    const char* soname;",
         "    void* handle; /* read without the lock once set */",
         "    pthread_mutex_t lock;",
         "    unsigned attempts; /* loads tried, counted under the lock */",
         "    char failure[4608]; /* why the last one failed */",
         "} libraries[] = {"]
    c += [f'    {{"{name}", "{so}", NULL, PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}},'
          for name, so in libraries]
    c += ["};", "static const unsigned char libraryOf[] = {"]
    c += ["    " + ", ".join(str(lib) for _, lib in entries[k:k + 32]) + ","
          for k in range(0, len(entries), 32)]
    c += ["};", "static const char* const names[] = {"]
    c += [f'    "{name}",' for name, _ in entries]
    c += ["};"]
    c += LOADER.splitlines()
    c += ["", "__asm__("]
    c += ['    "' + line.replace('"', '\\"') + '\\n"' for line in assembly(entries)]
    c += [");", ""]
    with open(out_c, "w") as f:
        f.write("\n".join(c))


if __name__ == "__main__":
    main()
