// The ELF tables of a shared object checked against its file size.
#include "engine/services/elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kvx {
namespace {

// Reads exactly `bytes` bytes at `offset`.
bool readExactly(int fd, void* out, size_t bytes, uint64_t offset) {
    auto* at = static_cast<char*>(out);
    while (bytes > 0) {
        const ssize_t n = pread(fd, at, bytes, static_cast<off_t>(offset));
        if (n <= 0) return false;
        at += n;
        offset += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// [offset, offset + length) lies within a file of `size` bytes.
bool within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

bool tablesAreWhole(int fd, uint64_t size) {
    Elf64_Ehdr header;
    if (size < sizeof header || !readExactly(fd, &header, sizeof header, 0)) return false;
    if (header.e_ehsize < sizeof header) return false;
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Elf64_Phdr)) return false;
    const uint64_t tableBytes = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (!within(header.e_phoff, tableBytes, size)) return false;
    if (header.e_shnum != 0 && (header.e_shentsize != sizeof(Elf64_Shdr) ||
                                !within(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), size)))
        return false;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!readExactly(fd, segments.data(), tableBytes, header.e_phoff)) return false;
    for (const Elf64_Phdr& p : segments) {
        if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
        if (!within(p.p_offset, p.p_filesz, size)) return false;
        if (p.p_type == PT_LOAD && p.p_filesz > p.p_memsz) return false;
    }
    return true;
}

}  // namespace

bool elfObjectIsWhole(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // the loader reports why it cannot open it
    bool whole = false;
    struct stat info;
    unsigned char ident[EI_NIDENT];
    if (fstat(fd, &info) == 0 && info.st_size >= 0) {
        const auto size = static_cast<uint64_t>(info.st_size);
        if (size < EI_NIDENT || !readExactly(fd, ident, EI_NIDENT, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
            ident[EI_CLASS] != ELFCLASS64)
            whole = true;  // not ours to judge: the loader says what it is
        else
            whole = tablesAreWhole(fd, size);
    }
    close(fd);
    return whole;
}

}  // namespace kvx
