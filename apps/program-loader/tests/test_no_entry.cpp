// A real shared object that lacks the entry.
extern "C" __attribute__((visibility("default"))) int vessa_window_main_v0() { return 0; }
