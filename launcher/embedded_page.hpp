// The built page, carried inside the program.
#pragma once

#include <string_view>

std::string_view embedded_page();
