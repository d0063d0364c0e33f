// Location of the real footage that sits beside the repository (never inside it).
#ifndef QUORVEL_TESTS_TEST_DATA_H
#define QUORVEL_TESTS_TEST_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_test {

// The data folder, or "" when it is not there (tests then skip).
std::string DataDir();

// Reads a binary PGM (P5, maxval 255). Returns false when the file is missing or malformed.
bool ReadPgm(const std::string& path, int* width, int* height, std::vector<uint8_t>* pixels);

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_TEST_DATA_H
