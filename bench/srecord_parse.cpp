// Reads a ".s28" image file into a memory image of the given size, as the block
// loaders do before they send anything, and nothing else: srecord_bench times this
// whole process against srec_cat's. Exit status 0 when the image is sound.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modulelink/image_loader_support.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE.s28 BYTES\n", argv[0]);
    return 2;
  }
  const size_t limit = std::strtoul(argv[2], nullptr, 10);
  std::vector<uint8_t> image(image_loader::BufferSize(limit), 0xFF);
  uint32_t highestEnd = 0;
  return image_loader::BuildImage(argv[1], image, limit, false, "RAM", highestEnd) ? 0 : 1;
}
