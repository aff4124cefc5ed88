/*
 * Joins the status number with a phrase from a fixed table; a number the table lacks gives an
 * empty phrase, which makes the text stop after the number.
 */
#include "platform/net/HttpStatus.h"

#include <string_view>

namespace engine {
namespace {

// The views point at string literals, so they stay valid after the return.
std::string_view ReasonPhrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

}  // namespace

std::string HttpErrorText(long status) {
  std::string text = "HTTP/1.1 " + std::to_string(status);
  std::string_view phrase = ReasonPhrase(status);
  // The space belongs to the phrase: 503 gives "HTTP/1.1 503 Service Unavailable", while 418 ends
  // right after its number with no trailing blank.
  if (!phrase.empty()) {
    text += ' ';
    text += phrase;
  }
  return text;
}

}  // namespace engine
