/* rcl-lite: symbol visibility of the parameter parser slice. */
#ifndef RCL_YAML_PARAM_PARSER__VISIBILITY_CONTROL_H_
#define RCL_YAML_PARAM_PARSER__VISIBILITY_CONTROL_H_

#define RCL_YAML_PARAM_PARSER_PUBLIC

#endif
