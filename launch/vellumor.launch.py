"""Starts vellumor-bin, the ROS 2 graph watcher, with its options as launch arguments.

    ros2 launch vellumor vellumor.launch.py interval:=500 format:=bitcode stream:=/var/log/graph.bin

The agent is started by ExecuteProcess, not Node: a Node action appends --ros-args, and the agent
rejects every argument it does not know. The client library takes its configuration from the
environment (ROS_DOMAIN_ID, RMW_IMPLEMENTATION, ...), which the process inherits.
"""

from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, ExecuteProcess
from launch.substitutions import LaunchConfiguration
from launch_ros.substitutions import ExecutableInPackage

# Writes the records to the file named by the first argument (appending), or to standard output
# when it is "-"; the rest is the agent's command line. The values reach the agent as they are,
# with no shell parsing. ("-" rather than an empty argument, which would be easy to lose.)
_STREAM_TO = 'stream=$1; shift; if [ "$stream" != - ]; then exec "$@" >>"$stream"; else exec "$@"; fi'


def generate_launch_description():
    arguments = [
        DeclareLaunchArgument(
            'node', default_value='/tarnwick/_discovery',
            description='the agent node: /name/namespace, cut at every "/"'),
        DeclareLaunchArgument(
            'interval', default_value='800',
            description='graph update interval in milliseconds (0: no pause)'),
        DeclareLaunchArgument(
            'format', default_value='json', choices=['json', 'bitcode'],
            description='json: one JSON line per change; bitcode: binary records (vellumor-decode)'),
        DeclareLaunchArgument(
            'stream', default_value='-',
            description='file the records are appended to; -: the screen (JSON lines only)'),
    ]
    agent = ExecuteProcess(
        cmd=['/bin/sh', '-c', _STREAM_TO, 'vellumor-bin', LaunchConfiguration('stream'),
             ExecutableInPackage(package='vellumor', executable='vellumor-bin'),
             '--node', LaunchConfiguration('node'),
             '--interval', LaunchConfiguration('interval'),
             '--format', LaunchConfiguration('format')],
        name='vellumor-bin',
        # On the screen a record is its own line, with no process-name prefix.
        output='screen',
        output_format='{line}',
    )
    return LaunchDescription(arguments + [agent])
