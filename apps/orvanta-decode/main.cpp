/*
 * Hands the arguments to the decoder under the user's locale; a failed final flush turns success
 * into failure, but an earlier error status stands.
 */
#include "station/decode_tool.h"

#include "core/value_text.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status =
        orvanta::RunDecode(args, std::cout, std::cerr, orvanta::LocaleDecimalSeparator());
    std::cout.flush();
    return std::cout.fail() && status == orvanta::kExitOk ? orvanta::kExitFailure : status;
}
