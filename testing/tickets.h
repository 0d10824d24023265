#pragma once

#include <cstddef>
#include <string>

namespace vostrel {

// A ticket as other systems write it, announcing `data_file`, with the line
// ends given (CR LF unless said otherwise), and a "Size " line when `size`
// is not negative.
std::string TicketText(const std::string& data_file, const std::string& line_end = "\r\n",
                       long long size = -1);

// Bytes that differ from file to file, so a mixed-up copy shows.
std::string DataBytes(std::size_t size, unsigned seed);

}  // namespace vostrel
