#pragma once

#include <string>

namespace vostrel {

// A ticket as other systems write it, announcing `data_file`, with the line
// ends given (CR LF unless said otherwise), and a "Size " line when `size`
// is not negative.
std::string TicketText(const std::string& data_file, const std::string& line_end = "\r\n",
                       long long size = -1);

}  // namespace vostrel
