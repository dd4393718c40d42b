// jemalloc's settings, read when it starts; built into the server binary only, when it links jemalloc.
// Its background thread gives the pages a burst freed back to the system after their decay time:
// without it they are purged only as the server allocates again, so an idle server kept them all.
extern "C" {
extern const char* malloc_conf;  // the name jemalloc looks for in the program
const char* malloc_conf = "background_thread:true";
}
