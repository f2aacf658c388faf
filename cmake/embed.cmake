# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P embed.cmake
# Writes a C++ file defining mp::NAME (the bytes of INPUT) and mp::NAMESize.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new "// Made from ${INPUT} by cmake/embed.cmake.\n#include <cstddef>\n\nnamespace mp {\n\n"
     "extern const char ${NAME}[];\nextern const size_t ${NAME}Size;\n"
     "const char ${NAME}[] = {\n${bytes}0};\nconst size_t ${NAME}Size = ${size};\n\n}  // namespace mp\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
