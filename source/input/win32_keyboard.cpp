#include "input/win32_keyboard.h"

namespace kvr {

const std::array<KeyName, 144> key_names = {{
    {0x01, "esc"},          {0x02, "1"},           {0x03, "2"},           {0x04, "3"},
    {0x05, "4"},            {0x06, "5"},           {0x07, "6"},           {0x08, "7"},
    {0x09, "8"},            {0x0A, "9"},           {0x0B, "0"},           {0x0C, "-"},
    {0x0D, "="},            {0x0E, "backspace"},   {0x0F, "tab"},         {0x10, "q"},
    {0x11, "w"},            {0x12, "e"},           {0x13, "r"},           {0x14, "t"},
    {0x15, "y"},            {0x16, "u"},           {0x17, "i"},           {0x18, "o"},
    {0x19, "p"},            {0x1A, "["},           {0x1B, "]"},           {0x1C, "enter"},
    {0x1D, "left ctrl"},    {0x1E, "a"},           {0x1F, "s"},           {0x20, "d"},
    {0x21, "f"},            {0x22, "g"},           {0x23, "h"},           {0x24, "j"},
    {0x25, "k"},            {0x26, "l"},           {0x27, ";"},           {0x28, "'"},
    {0x29, "`"},            {0x2A, "left shift"},  {0x2B, "\\"},          {0x2C, "z"},
    {0x2D, "x"},            {0x2E, "c"},           {0x2F, "v"},           {0x30, "b"},
    {0x31, "n"},            {0x32, "m"},           {0x33, ","},           {0x34, "."},
    {0x35, "/"},            {0x36, "right shift"}, {0x37, "num *"},       {0x38, "left alt"},
    {0x39, "space"},        {0x3A, "caps lock"},   {0x3B, "f1"},          {0x3C, "f2"},
    {0x3D, "f3"},           {0x3E, "f4"},          {0x3F, "f5"},          {0x40, "f6"},
    {0x41, "f7"},           {0x42, "f8"},          {0x43, "f9"},          {0x44, "f10"},
    {0x45, "num lock"},     {0x46, "scroll lock"}, {0x47, "num 7"},       {0x48, "num 8"},
    {0x49, "num 9"},        {0x4A, "num -"},       {0x4B, "num 4"},       {0x4C, "num 5"},
    {0x4D, "num 6"},        {0x4E, "num +"},       {0x4F, "num 1"},       {0x50, "num 2"},
    {0x51, "num 3"},        {0x52, "num 0"},       {0x53, "num ."},       {0x56, "oem 102"},
    {0x57, "f11"},          {0x58, "f12"},         {0x64, "f13"},         {0x65, "f14"},
    {0x66, "f15"},          {0x70, "kana"},        {0x73, "num abnt c1"}, {0x79, "convert"},
    {0x7B, "no convert"},   {0x7D, "yen"},         {0x7E, "num abnt c2"}, {0x8D, "num ="},
    {0x90, "prev track"},   {0x91, "@"},           {0x92, ":"},           {0x93, "_"},
    {0x94, "kanji"},        {0x95, "stop"},        {0x96, "ax"},          {0x97, "unlabeled"},
    {0x99, "next track"},   {0x9C, "num enter"},   {0x9D, "right ctrl"},  {0xA0, "mute"},
    {0xA1, "calculator"},   {0xA2, "play pause"},  {0xA4, "media stop"},  {0xAE, "volume down"},
    {0xB0, "volume up"},    {0xB2, "web home"},    {0xB3, "num ,"},       {0xB5, "num /"},
    {0xB7, "sys rq"},       {0xB8, "right alt"},   {0xC5, "pause"},       {0xC7, "home"},
    {0xC8, "up"},           {0xC9, "page up"},     {0xCB, "left"},        {0xCD, "right"},
    {0xCF, "end"},          {0xD0, "down"},        {0xD1, "page down"},   {0xD2, "insert"},
    {0xD3, "delete"},       {0xDB, "left windows"}, {0xDC, "right windows"}, {0xDD, "applications"},
    {0xDE, "power"},        {0xDF, "sleep"},       {0xE3, "wake"},        {0xE5, "web search"},
    {0xE6, "web favorites"}, {0xE7, "web refresh"}, {0xE8, "web stop"},   {0xE9, "web forward"},
    {0xEA, "web back"},     {0xEB, "my computer"}, {0xEC, "mail"},        {0xED, "media select"},
}};

Win32Keyboard::Win32Keyboard(platform::InputDevices& devices, bool disable_windows_key)
    : devices_(devices), device_(devices.create_keyboard()) {
    device_->set_cooperative_level(platform::cooperative_non_exclusive | platform::cooperative_foreground |
                                   (disable_windows_key ? platform::cooperative_no_windows_key : 0u));
    device_->acquire();

    // Hot keys off for the features that are off; the user's profile is
    // not touched, and the settings found come back at destruction.
    saved_ = devices_.accessibility_keys();
    platform::AccessibilityKeys quiet = saved_;
    for (std::uint32_t* flags : {&quiet.sticky_flags, &quiet.toggle_flags, &quiet.filter_flags}) {
        if ((*flags & 0x01u) == 0) *flags &= ~0x0Cu;
    }
    devices_.set_accessibility_keys(quiet);

    for (const KeyName& key : key_names) set_control_name(button_names(), key.code, script::idstring(key.name));
    std::int32_t count = 0;
    for (std::int32_t code = 0; code < 256; ++code) {
        if (device_->has_object(code)) count = code + 1;
    }
    for (std::int32_t i = 0; i < count; ++i) append_button();
}

Win32Keyboard::~Win32Keyboard() {
    device_->unacquire();
    device_.reset();
    devices_.set_accessibility_keys(saved_);
}

void Win32Keyboard::update() {
    if (!enabled()) return;
    switch (device_->read(state_)) {
        case platform::DeviceRead::ok:
            break;
        case platform::DeviceRead::not_acquired:
            device_->acquire();
            return;
        case platform::DeviceRead::failed:
            return;
        case platform::DeviceRead::gone:
            answer_released();
            return;
    }
    clear_button_events();
    const std::int32_t count = num_buttons();
    for (std::int32_t i = 0; i < count; ++i)
        button_state(i)->set_value((state_.keys[static_cast<std::size_t>(i)] & 0x80) != 0 ? 1.0f : 0.0f);
    collect_button_events();
    InputController::update();
}

std::string Win32Keyboard::system_button_name(std::int32_t index) {
    return platform::object_name_text(*device_, index);
}

}  // namespace kvr
