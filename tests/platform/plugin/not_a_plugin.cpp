// A shared object without the plug-in entry point, as a stray library in the folder would be.
extern "C" __attribute__((visibility("default"))) int TorvikSomethingElse() {
    return 0;
}
