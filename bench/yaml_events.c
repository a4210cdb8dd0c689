/* The floor for reading a project file: libyaml's parser over a file,
   events only, nothing kept. Prints the number of events.
   Usage: yaml_events FILE */
#include <stdio.h>
#include <yaml.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: yaml_events FILE\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL) {
    perror(argv[1]);
    return 1;
  }
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_file(&parser, file);
  unsigned long events = 0;
  int done = 0;
  while (!done) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      fprintf(stderr, "%s: %s\n", argv[1], parser.problem ? parser.problem : "parse error");
      yaml_parser_delete(&parser);
      fclose(file);
      return 1;
    }
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    ++events;
  }
  yaml_parser_delete(&parser);
  fclose(file);
  printf("%lu\n", events);
  return 0;
}
