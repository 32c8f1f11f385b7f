#pragma once

#include <cstddef>
#include <string>

// The user texts of a picture's information block are bytes of a fixed field. Cameras and
// older programs wrote them in Latin-1; this program writes UTF-8 where it fits.

// The text of a field's bytes (up to the first NUL, at most size bytes) as UTF-8: the bytes
// themselves when they are valid UTF-8, else read as Latin-1.
std::string DecodePictureText(const char* bytes, size_t size);

// The bytes that store a UTF-8 text in a field of maxBytes bytes (without its NUL) so that
// DecodePictureText gives the same text back: the UTF-8 bytes when they fit, else the
// Latin-1 bytes when every character has one and they read back unchanged. False when the
// text cannot be stored whole (*stored is then left as it was).
bool EncodePictureText(const std::string& text, size_t maxBytes, std::string* stored);

// The number of characters of a UTF-8 text.
size_t PictureTextLength(const std::string& text);
