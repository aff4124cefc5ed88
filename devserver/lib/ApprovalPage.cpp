/*
 * Serves the page on which a person approves a headset, and the script behind it, from two fixed
 * strings. Register ties one GET route to each string, and both replies go out through Serve with
 * the same headers. In the browser the script posts the typed code to the approve control and
 * words the outcome from the HTTP status and the success field. The object itself holds no state.
 */
#include "devserver/lib/ApprovalPage.h"

#include "devserver/lib/Router.h"

namespace devserver {
namespace {

// Scripts only from the page's own address, no plugins, no frames; the script may call this
// server only.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The policy admits no inline script, which is why the script has its own address instead of
// sitting in the page; inline style is let through for the page's style block. With nosniff the
// browser goes by the declared type, so the script has to be sent as a JavaScript type to run.
void Serve(httplib::Response& response, const std::string& body, const char* type) {
  response.status = 200;
  response.set_header("Content-Security-Policy", kPolicy);
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(body, type);
}

}  // namespace

// The script address inside the text has to stay equal to Path plus ".js", the route Register
// gives it. The field's uppercase style changes only what is seen, not the value the script reads.
const std::string& ApprovalPage::Html() {
  static const std::string html = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tarvel · Approve a headset</title>
<style>
  body { font-family: sans-serif; background: #1f2933; color: #f5f7fa; margin: 0; }
  main { max-width: 28rem; margin: 4rem auto; padding: 2rem; background: #323f4b; border-radius: 0.75rem; }
  h1 { font-size: 1.5rem; margin-top: 0; }
  label { display: block; margin-bottom: 0.5rem; }
  input { font-size: 2rem; letter-spacing: 0.3rem; width: 100%; box-sizing: border-box; padding: 0.5rem;
          text-transform: uppercase; }
  button { margin-top: 1rem; font-size: 1.25rem; padding: 0.6rem 1.5rem; background: #1f7a4d; color: #fff;
           border: 0; border-radius: 0.4rem; cursor: pointer; }
  #result { min-height: 1.5rem; margin-top: 1rem; font-size: 1.1rem; }
  .ok { color: #9be9a8; } .failed { color: #ffb4a2; }
</style>
<script src="/xr/device.js" defer></script>
</head>
<body>
<main>
<h1>Approve a headset</h1>
<form id="approve">
<label for="code">Type the code shown on the headset's board:</label>
<input id="code" name="user_code" autocomplete="off" autocapitalize="characters" spellcheck="false"
       maxlength="16" required autofocus>
<button id="approveButton" type="submit">Approve</button>
</form>
<p id="result" role="status"></p>
<p>The headset signs in at its next poll and opens the lobby.</p>
</main>
</body>
</html>
)";
  return html;
}

// A user_code in the page's address only fills the field; nothing is sent before the form is
// submitted. Whitespace is removed and letters are raised first, so "ab c2" goes out as "ABC2". A
// reply that is not JSON counts as an empty object and so cannot show as approved.
const std::string& ApprovalPage::Script() {
  static const std::string script = R"(
"use strict";
(function () {
  const form = document.getElementById("approve");
  const input = document.getElementById("code");
  const result = document.getElementById("result");
  const given = new URLSearchParams(window.location.search).get("user_code");
  if (given) input.value = given;

  function show(text, ok) {
    result.textContent = text;
    result.className = ok ? "ok" : "failed";
  }

  form.addEventListener("submit", async function (event) {
    event.preventDefault();
    const code = input.value.replace(/\s+/g, "").toUpperCase();
    if (!code) {
      show("Type the code first.", false);
      return;
    }
    show("Approving " + code + "…", true);
    try {
      const reply = await fetch("/xr/api/v1/dev/approve", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ user_code: code }),
      });
      const body = await reply.json().catch(function () { return {}; });
      if (reply.ok && body.success === true) {
        show("Approved " + code + " — the headset signs in at its next poll.", true);
      } else if (reply.status === 404) {
        show("No live code " + code + " — check the code on the board; an expired code is replaced there.", false);
      } else {
        show("Approve failed: HTTP " + reply.status, false);
      }
    } catch (error) {
      show("Approve failed: " + error.message, false);
    }
  });
})();
)";
  return script;
}

void ApprovalPage::Register(Router& router) const {
  router.Add("GET", Path, [](const auto&, auto& response, const auto&) {
    Serve(response, Html(), "text/html; charset=utf-8");
  });
  // Route patterns are regular expressions, so the dot is escaped to match only a dot.
  router.Add("GET", std::string(Path) + "\\.js", [](const auto&, auto& response, const auto&) {
    Serve(response, Script(), "text/javascript; charset=utf-8");
  });
}

}  // namespace devserver
