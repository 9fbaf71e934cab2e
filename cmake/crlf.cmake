# cmake -DIN=file -DOUT=file -P crlf.cmake: a copy with CR LF line ends, for
# the text files of the Windows zip, which Windows tools read.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
