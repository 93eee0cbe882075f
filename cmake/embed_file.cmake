# Script mode: writes INPUT's bytes as a C++ array and a string view named NAME into OUTPUT.
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "char(0x\\1)," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "#include <string_view>\nnamespace {\nconstexpr char data[] = {\n${bytes}char(0)};\n}\nnamespace embedded {\nextern const std::string_view ${NAME}{data, ${size}};\n}\n")
