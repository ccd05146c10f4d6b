// A look at a shared object before the system loader maps it: a truncated
// or corrupted file can make the loader fault inside its own code, so its
// header and segment tables are checked against the file's size first.
#pragma once

namespace kvx {

// Whether the file at `path` is whole as far as its ELF tables tell: true
// for a file that cannot be opened or is not a 64-bit ELF object at all
// (the loader refuses such a file cleanly); false when its header,
// program headers, section headers or any loadable or dynamic segment
// reach past the end of the file.
bool elfObjectIsWhole(const char* path);

}  // namespace kvx
