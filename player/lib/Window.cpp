/*
 * Puts one player on the desktop: it shows the camera picture in an SDL window, turns window
 * events into that player's input and rig movement, and plays sound through the default audio
 * device. HandleEvents drains the event queue into the state kept in Window::Impl, then walks and
 * aims the rig from that state; Present renders off screen and copies the result to the window
 * surface, which Shot reads back. In phone mode the left button acts as a finger, and looking,
 * walking and aiming are off. AudioOut works apart from this, with Push filling a queue that SDL's
 * audio thread empties under a shared mutex.
 */
#include "player/lib/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "platform/audio/AudioSystem.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Capture.h"
#include "platform/graphics/Graphics.h"
#include "platform/input/Input.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Texture.h"
#include "platform/storage/AtomicFile.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/InputField.h"
#include "player/lib/RigControl.h"

namespace tarvel_player {

using engine::KeyCode;

namespace {

// The window opened last, not owned here; the destructor clears it if it still points at the
// window being destroyed.
Window* g_window = nullptr;

// Dragging 100 pixels turns the head by 20 degrees.
constexpr float kLookDegreesPerPixel = 0.2f;
constexpr float kWalkSpeed = 1.5f;  // metres a second
constexpr int kWindowFinger = 0;     // the touch id of the window's pointer on a phone

// Letters, digits and function keys are mapped by offset, so c becomes KeyCode::A + 2; this needs
// KeyCode to list those runs without gaps, as SDL does. Keys with no match give None, which
// HandleEvents ignores.
KeyCode KeyOf(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KeyCode::Return;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    default: return KeyCode::None;
  }
}

// Whether typing belongs to an input field now (then W A S D are letters, not steps).
bool Typing(engine::Player& player) {
  // The event system is looked up for the current player, hence the scope. A missing event system,
  // selection or field means not typing, and so does a selected field without focus.
  engine::PlayerScope scope(player);
  auto* es = engine::ui::EventSystem::current();
  engine::GameObject* selected = es ? es->currentSelectedGameObject() : nullptr;
  auto* field = selected ? selected->GetComponent<engine::ui::InputField>() : nullptr;
  return field && field->isFocused();
}

}  // namespace

// What has to last from one frame to the next: SDL reports changes, while walking, looking and
// aiming need the present state.
struct Window::Impl {
  SDL_Window* window = nullptr;
  std::unique_ptr<engine::RenderTexture> target;
  std::vector<std::uint8_t> rows;  // top-down RGBA of the last picture
  // Keys now down, kept from the key events, because walking needs to know about a held key in
  // frames without an event.
  std::set<KeyCode> held;
  // In window pixels, measured to the pixel's centre, with y up from the lower edge.
  engine::Vector2 cursor;
  bool cursorInside = false;
  // True while the right button is down; mouse motion then turns the head.
  bool looking = false;
  bool touching = false;  // a phone: the left button holds a finger on the screen
  // Set while minimised, so that the player is resumed only after it was paused.
  bool paused = false;
};

Window::Window() : impl_(std::make_unique<Impl>()) {}

// The window goes before the video subsystem it belongs to. The quit call pairs with the
// successful init in Open, which comes before the object is built.
Window::~Window() {
  if (g_window == this) g_window = nullptr;
  if (impl_->window) SDL_DestroyWindow(impl_->window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Window* Window::Current() { return g_window; }

// A variable that is set but empty counts as no display.
bool Window::DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

std::unique_ptr<Window> Window::Open(int width, int height, std::string* error) {
  if (!DisplayAvailable()) {
    if (error) *error = "no display";
    return nullptr;
  }
  // A headset has no screensaver to hold off; asking the desktop for that is not needed.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // From here the destructor undoes the init, so the failure path below only has to return.
  std::unique_ptr<Window> w(new Window());
  w->impl_->window = SDL_CreateWindow("Tarvel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                      SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!w->impl_->window) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // SDL sends SDL_TEXTINPUT only while text input is on, and HandleEvents relies on those events
  // for typed text.
  SDL_StartTextInput();
  g_window = w.get();
  return w;
}

int Window::width() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  // At least 1, because Present makes a render target of this size.
  return std::max(w, 1);
}

int Window::height() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  return std::max(h, 1);
}

// Call once a frame with the seconds since the last call, which scale the walking step. Returns
// false when a quit was asked for, but the rest of the queue is still handled first.
bool Window::HandleEvents(engine::Player& player, double seconds, bool phone) {
  Impl& m = *impl_;
  RigControl& rig = RigControl::Of(player);
  engine::InputState& input = engine::InputState::Of(player);
  const int h = height();
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: open = false; break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: player.SetApplicationFocused(true); break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            player.SetApplicationFocused(false);
            // The button may be released outside the window's focus, so the finger is lifted here
            // as cancelled; otherwise it could stay down for the player.
            if (m.touching) input.QueueTouch(kWindowFinger, engine::TouchPhase::Canceled, m.cursor);
            m.touching = false;
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
            m.paused = true;
            player.SetApplicationPaused(true);
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
            // SDL also reports SHOWN when the window first appears, where there is no pause to
            // end.
            if (m.paused) player.SetApplicationPaused(false);
            m.paused = false;
            break;
          case SDL_WINDOWEVENT_ENTER: m.cursorInside = true; break;
          case SDL_WINDOWEVENT_LEAVE: m.cursorInside = false; break;
          default: break;
        }
        break;
      case SDL_MOUSEMOTION:
        // SDL counts y down from the top, the engine up from the bottom. In a window 720 high, row
        // 0 becomes 719.5 and row 719 becomes 0.5; the half puts the point at the pixel's centre.
        m.cursor = {static_cast<float>(e.motion.x) + 0.5f, static_cast<float>(h - e.motion.y) - 0.5f};
        // Motion proves the cursor is inside even if no enter event came before it.
        m.cursorInside = true;
        if (phone) {
          // A phone has no mouse: the pointer is a finger while the left button holds it down.
          if (m.touching) input.QueueTouch(kWindowFinger, engine::TouchPhase::Moved, m.cursor);
          break;
        }
        input.QueueMousePosition(m.cursor);
        // SDL's yrel grows downwards, so it is negated to make an upward drag look up. Ten pixels
        // to the right turn the head by 2 degrees.
        if (m.looking)
          rig.Turn(static_cast<float>(e.motion.xrel) * kLookDegreesPerPixel,
                   -static_cast<float>(e.motion.yrel) * kLookDegreesPerPixel);
        // Moving the mouse takes the aim back from a script.
        rig.mouseAims = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        m.cursor = {static_cast<float>(e.button.x) + 0.5f, static_cast<float>(h - e.button.y) - 0.5f};
        if (phone) {
          // Acts only on a change. After a focus loss has cancelled the touch, the late button-up
          // finds touching false and sends no second end.
          if (e.button.button == SDL_BUTTON_LEFT && down != m.touching) {
            m.touching = down;
            input.QueueTouch(kWindowFinger, down ? engine::TouchPhase::Began : engine::TouchPhase::Ended, m.cursor);
          }
          break;
        }
        // Queued ahead of the button handling so the position is up to date even when no motion
        // event came before the click.
        input.QueueMousePosition(m.cursor);
        if (e.button.button == SDL_BUTTON_RIGHT) {
          m.looking = down;
        } else if (e.button.button == SDL_BUTTON_LEFT) {
          {
            rig.mouseAims = true;
            // Aimed before the trigger changes, so the press goes to what lies under the cursor at
            // this event and not to where the hand pointed last frame.
            rig.AimThroughPixel(m.cursor, width(), height());
            rig.SetTrigger(down);
          }
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Repeats from a held key are not new presses. Repeated letters still reach text fields,
        // since they arrive as SDL_TEXTINPUT.
        if (e.key.repeat) break;
        KeyCode k = KeyOf(e.key.keysym.sym);
        if (k == KeyCode::None) break;
        const bool down = e.type == SDL_KEYDOWN;
        input.QueueKey(k, down);
        if (down)
          m.held.insert(k);
        else
          m.held.erase(k);
        break;
      }
      // This text already has the keyboard layout and shift applied, which the key codes above do
      // not.
      case SDL_TEXTINPUT: input.QueueText(e.text.text); break;
      case SDL_MOUSEWHEEL:
        input.QueueScroll({static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)});
        break;
      default: break;
    }
  }
  // On a phone the rig walks by touch alone.
  if (!phone && !Typing(player)) {
    // Opposite keys cancel out: A and D together give 0 sideways.
    engine::Vector2 step{(m.held.count(KeyCode::D) ? 1.0f : 0.0f) - (m.held.count(KeyCode::A) ? 1.0f : 0.0f),
                         (m.held.count(KeyCode::W) ? 1.0f : 0.0f) - (m.held.count(KeyCode::S) ? 1.0f : 0.0f)};
    if (step.x != 0 || step.y != 0) {
      // Scaled by the frame's time so the pace does not depend on the frame rate: one key held for
      // a 1/60 second frame moves the rig 0.025 metres.
      const float d = kWalkSpeed * static_cast<float>(seconds);
      rig.Walk(step * d);
    }
  }
  // The hand follows the cursor, also while the head turns under it.
  if (!phone && rig.mouseAims && m.cursorInside) rig.AimThroughPixel(m.cursor, width(), height());
  return open;
}

void Window::Present(engine::Player& player) {
  Impl& m = *impl_;
  if (m.paused) return;  // minimised: nothing to show
  const int w = width(), h = height();
  {
    // Set before the camera renders, so that this frame's picture and later screen rectangles use
    // the window's present size.
    engine::Graphics& g = engine::Graphics::Of(player);
    g.screenWidth = w;
    g.screenHeight = h;
  }
  // The target is kept between frames and replaced when its size differs from the window's. Both
  // sides are capped at the largest texture size, so the code below uses the target's own size.
  if (!m.target || m.target->width() != w || m.target->height() != h)
    m.target = std::make_unique<engine::RenderTexture>(std::min(w, engine::Texture2D::kMaxSize),
                                                       std::min(h, engine::Texture2D::kMaxSize));
  engine::Camera* camera = engine::CaptureCamera(player);
  const int tw = m.target->width(), th = m.target->height();
  // Without a camera the target is filled with opaque black; otherwise the last picture would stay
  // on show.
  if (camera) {
    engine::PlayerScope scope(player);
    camera->RenderTo(*m.target);
  } else {
    std::fill(m.target->colorBuffer().begin(), m.target->colorBuffer().end(), engine::Color32{0, 0, 0, 255});
  }
  // The picture's row 0 is its bottom row; the window's is its top.
  m.rows.resize(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4);
  auto pixels = m.target->colorBuffer();
  // With 720 rows, window row 0 is read from picture row 719.
  for (int y = 0; y < th; ++y) {
    const engine::Color32* src = &pixels[static_cast<std::size_t>(th - 1 - y) * static_cast<std::size_t>(tw)];
    std::uint8_t* dst = &m.rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(tw) * 4];
    for (int x = 0; x < tw; ++x) {
      dst[x * 4 + 0] = src[x].r;
      dst[x * 4 + 1] = src[x].g;
      dst[x * 4 + 2] = src[x].b;
      // The blit below blends by alpha, so a lower value left by the camera would let the old
      // window contents show through.
      dst[x * 4 + 3] = 255;
    }
  }
  // Fetched anew each time, because SDL drops the window surface when the window is resized.
  SDL_Surface* surface = SDL_GetWindowSurface(m.window);
  if (!surface) return;
  // This surface borrows m.rows without copying, so the vector must not be resized or freed before
  // SDL_FreeSurface, which leaves the pixels alone. On a little-endian machine ABGR8888 means the
  // bytes R, G, B, A in that order.
  SDL_Surface* picture =
      SDL_CreateRGBSurfaceWithFormatFrom(m.rows.data(), tw, th, 32, tw * 4, SDL_PIXELFORMAT_ABGR8888);
  if (!picture) return;
  // Copies pixel for pixel from the top left corner and converts to the window's format; nothing
  // is scaled.
  SDL_BlitSurface(picture, nullptr, surface, nullptr);
  SDL_FreeSurface(picture);
  SDL_UpdateWindowSurface(m.window);
}

// Saves what the window surface holds, normally the picture from the last Present, and renders
// nothing itself.
bool Window::Shot(const std::filesystem::path& png, std::string* error) const {
  SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
  if (!surface) {
    if (error) *error = SDL_GetError();
    return false;
  }
  const int w = surface->w, h = surface->h;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // The desktop picks the surface's format, so it is converted to plain RGBA bytes first. The lock
  // is needed because the pixels are read directly.
  if (SDL_LockSurface(surface) != 0 ||
      SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch, SDL_PIXELFORMAT_ABGR8888,
                        rgba.data(), w * 4) != 0) {
    if (error) *error = SDL_GetError();
    SDL_UnlockSurface(surface);
    return false;
  }
  SDL_UnlockSurface(surface);
  std::vector<engine::Color32> bottomUp(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
      // Turns the rows back over for the texture, whose row 0 is the bottom: in a picture 2 high,
      // the top row goes to row 1. Alpha is set to 255 because a window format need not carry one.
      bottomUp[static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = {p[0], p[1], p[2], 255};
    }
  engine::Texture2D picture(w, h, engine::TextureFormat::RGB24, false);
  picture.SetPixels32(bottomUp);
  std::string bytes = engine::EncodeToPNG(picture);
  // The encoder reports failure as an empty string, which must not be written out as a file.
  if (bytes.empty()) {
    if (error) *error = "PNG encoding failed";
    return false;
  }
  return engine::WriteFileAtomic(png, bytes, error);
}

// ---------------------------------------------------------------- the speakers

struct AudioOut::Impl {
  // 0 means no open device, so the destructor skips closing it.
  SDL_AudioDeviceID device = 0;
  std::mutex mutex;
  // Mono samples, oldest first, shared by Push and the audio thread; touch it only with the mutex
  // held.
  std::deque<float> queue;
  static constexpr std::size_t kMaxQueued = engine::AudioSystem::kMixRate / 2;  // half a second

  // Runs on SDL's audio thread with the Impl pointer that Open passed as userdata. A request of
  // 4096 bytes is 1024 samples; with 300 queued, those are copied and the other 724 are set to
  // zero, as SDL expects the whole buffer to be written.
  static void Fill(void* self, Uint8* stream, int bytes) {
    auto* impl = static_cast<Impl*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t count = static_cast<std::size_t>(bytes) / sizeof(float);
    std::lock_guard lock(impl->mutex);
    const std::size_t n = std::min(count, impl->queue.size());
    std::copy_n(impl->queue.begin(), n, out);
    impl->queue.erase(impl->queue.begin(), impl->queue.begin() + static_cast<std::ptrdiff_t>(n));
    std::fill(out + n, out + count, 0.0f);
  }
};

AudioOut::AudioOut() : impl_(std::make_unique<Impl>()) {}

AudioOut::~AudioOut() {
  // Closing the device first ends the callbacks, so none can run on impl_ once it is freed.
  if (impl_->device) SDL_CloseAudioDevice(impl_->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<AudioOut> AudioOut::Open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<AudioOut> a(new AudioOut());
  SDL_AudioSpec want{};
  want.freq = engine::AudioSystem::kMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &Impl::Fill;
  // The Impl sits on the heap, so this address stays valid when the AudioOut pointer is handed to
  // the caller.
  want.userdata = a->impl_.get();
  SDL_AudioSpec have{};
  // The last 0 allows no change to the wanted format. SDL converts for the hardware if needed, and
  // Fill can count on mono floats at the mixer's rate.
  a->impl_->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!a->impl_->device) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // SDL opens devices paused; the callbacks start with this call.
  SDL_PauseAudioDevice(a->impl_->device, 0);
  return a;
}

// May run while the audio thread is in Fill, so the lock covers both adding and trimming. One push
// longer than the cap keeps only its newest samples.
void AudioOut::Push(const float* samples, std::size_t count) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.insert(impl_->queue.end(), samples, samples + count);
  // Behind by more than the cap (a stalled device): drop the oldest rather than lag.
  if (impl_->queue.size() > Impl::kMaxQueued)
    impl_->queue.erase(impl_->queue.begin(),
                       impl_->queue.begin() + static_cast<std::ptrdiff_t>(impl_->queue.size() - Impl::kMaxQueued));
}

}  // namespace tarvel_player
