# Copies a text file with Windows line ends, for the Windows package:
#   cmake -DIN=LICENSE -DOUT=LICENSE.txt -P crlf_text.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
